# Direct .C calls into the package's own library, to compare the R functions with; and small
# fixtures shared by the test files.

direct_norms <- function(m, weights) {
  .C("wacdists", as.double(t(m)), nrow(m), ncol(m), as.double(weights), length(weights),
     results = double(nrow(m)), NAOK = TRUE, PACKAGE = "kelvara")$results
}

direct_assign <- function(data, codes, weights) {
  out <- .C("wccassign", as.double(t(data)), direct_norms(data, weights), as.double(t(codes)),
            direct_norms(codes, weights), length(weights), as.double(weights),
            winners = integer(nrow(data)), best = double(nrow(data)), nrow(data), ncol(data),
            nrow(codes), NAOK = TRUE, PACKAGE = "kelvara")
  data.frame(unit = out$winners, similarity = out$best)
}

# The tests' clusters do the work of tiny runs too, which would go without them.
options(kelvara.every_worker = TRUE)

# Small example data: 4 groups x 8 patterns of 100 points.
small <- example_patterns(per_group = 8, seed = 4)
grid32 <- map_grid(3, 2, "hexagonal")

# Evaluates expr and returns its value, printing nothing.
quietly <- function(expr) {
  value <- NULL
  utils::capture.output(value <- expr)
  value
}

# The texts a plot writes, caught where graphics::text and graphics::legend draw them.
drawn_texts <- function(draw) {
  sink <- new.env()
  sink$texts <- character(0)
  keep <- function(words) bquote(assign("texts", c(get("texts", envir = .(sink)), as.character(.(words))), envir = .(sink)))
  suppressMessages({
    trace("text.default", keep(quote(labels)), print = FALSE, where = asNamespace("graphics"))
    trace("legend", keep(quote(legend)), print = FALSE, where = asNamespace("graphics"))
  })
  on.exit(suppressMessages({
    untrace("text.default", where = asNamespace("graphics"))
    untrace("legend", where = asNamespace("graphics"))
  }))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  draw()
  sink$texts
}
