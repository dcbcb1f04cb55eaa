# Random calls with garbage arguments to every exported function and method, each caught; run
# in a child R process by test-survival.R, which fails unless this prints its last line.
#   Rscript garbage-calls.R <library> <seed> <calls> <seconds> [<file for the error messages>]
# The arguments are drawn from R's generator, whose state is put back after every call (the
# functions under test use it too), so one seed gives one sequence of calls.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
seed <- as.integer(args[2])
ncalls <- as.integer(args[3])
seconds <- as.double(args[4])
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(kelvara, lib.loc = lib))
grDevices::pdf(NULL)

patterns <- example_patterns(per_group = 3, seed = 1)
x <- patterns$x                                   # 12 x 100
group <- patterns$group
grid <- map_grid(3, 2, "hexagonal")
set.seed(1)
map <- train_map(x, grid, window = 5, passes = 2)
set.seed(1)
xyf <- train_xyf(x, group, grid, window = 5, passes = 2)

# No size here may be large enough that a call which accepts it runs long: sizes near the 2^31
# limit are the table's cases, each on its own.
garbage <- list(
  NULL, NA, NA_integer_, NA_real_, NA_character_, NaN, Inf, -Inf, 0, -1, 1, 2, 3, 0.5, 2.5,
  1e10, 2^31, -2^31, 1e300, -1e-300, TRUE, FALSE, "a", "3", "", character(0), numeric(0),
  integer(0), logical(0), list(), list(1), list(x), c(1, 2), c(1, NA), c(1, 0.5, 0.25), 1i,
  factor("a"), factor(character(0)), as.Date("2020-01-01"), quote(x), quote(f(y)),
  function(...) 1, new.env(), raw(3), expression(1), matrix(1), matrix(0, 0, 0),
  matrix(0, 3, 0), matrix(0, 0, 100), matrix("a", 2, 2), matrix(TRUE, 12, 1),
  array(1, c(2, 2, 2)), data.frame(), data.frame(a = 1:12), data.frame(a = letters[1:12]),
  structure(list(1), class = "cluster"), structure(list(), class = "kelvara_map"),
  structure(list(), class = "kelvara_grid"), structure(1, class = c("kelvara_xyf", "kelvara_map")))

pick <- function(values) values[[sample.int(length(values), 1L)]]

# A value near a valid one: shorter, longer, turned, shifted, far larger, of another type, or gone.
near_miss <- function(value) {
  switch(sample.int(8L, 1L),
         if (length(value) > 1L) value[-1] else value,
         c(value, value),
         if (is.matrix(value)) t(value) else value,
         if (is.numeric(value)) value + 0.5 else value,
         if (is.integer(value)) suppressWarnings(value * 100000L) else if (is.numeric(value)) value * 1e5 else value,
         if (is.atomic(value)) as.character(value) else value,
         NULL,
         pick(garbage))
}

special <- function() pick(list(NA, NaN, Inf, -Inf, 1e308, -1e308, 0))

# One field of a map or grid replaced (NULL removes it), as in a damaged file; most often one
# of those whose sizes the library trusts.
damage <- function(object) {
  trusted <- intersect(names(object), c("codes", "code_norms", "weights", "width", "grid", "distances"))
  field <- sample(c(names(object), rep(trusted, 3L)), 1L)
  object[[field]] <- near_miss(object[[field]])
  object
}

plausible <- list(
  patterns = function() pick(list(
    x, x[1:2, ], x[, 1:5], t(x), x[1, ], x[, 1:99], cbind(x, x), x * 0, x * 1e200, -x,
    round(x * 100), matrix(1), replace(x, sample.int(length(x), 1L), special()),
    as.data.frame(x), x[0, ], x[, 0], xyf$codes, map$codes[1:6, ])),
  count = function() pick(list(0, 1, 2, 3, 4, 6, 12, 2.5, -1, NA, 1L, 12L)),
  window = function() pick(list(1, 3, 5, 20, 100, 101, lag_weights(4), c(1, -1), c(1, 2),
                                0.5, c(1, NA), c(1, 0.5, 0.25, 0.125), c(1, 0.9, 0.9, 0.9),
                                c(1, 0.5, 0), 1e5 + 1)),
  number = function() pick(list(0, 0.3, 1, 2, 1.5, -0.1, NA, Inf)),
  rate = function() pick(list(0.1, c(0.3, 0.01), c(1, 0), c(0.1, 0.1, 0.1), -0.1, 2)),
  flag = function() pick(list(TRUE, FALSE, NA, c(TRUE, FALSE), 1)),
  shape = function() pick(list("rectangular", "hexagonal", c("hexagonal", "x"), "round")),
  grid = function() pick(list(grid, map_grid(1, 1), map_grid(2, 2, toroidal = TRUE),
                              map_grid(4, 4, "hexagonal", toroidal = TRUE), damage(grid),
                              damage(grid), map, unclass(grid))),
  map = function() pick(list(map, xyf, damage(map), damage(xyf), damage(damage(xyf)), grid,
                             unclass(map), structure(map, class = "kelvara_xyf"))),
  map_or_grid = function() pick(list(map, xyf, grid, damage(map), damage(xyf), damage(grid))),
  y = function() pick(list(group, group[-1], as.character(group), cbind(rowSums(x)),
                           cbind(a = group == "A"), cbind(group == "A") + 0, matrix(2, 12, 1),
                           replace(cbind(rowSums(x)), 3, special()), factor(rep(NA, 12)),
                           droplevels(group[1:6]))),
  ymatrix = function() pick(list(diag(3)[c(1:3, 1:3), ], matrix(0.5, 6, 1), matrix(NA, 6, 3))),
  ydistance = function() pick(list("euclidean", "mismatch", "cosine", NA_character_)),
  cluster = function() pick(list(NULL, structure(list(structure(list(), class = "SOCKnode")),
                                                 class = "cluster"), "localhost", 2)),
  groups = function() pick(list(group, group[-1], as.list(group), letters[1:12], 1:12,
                                replace(group, 2, NA), matrix(1:12), data.frame(group))),
  type = function() pick(list("codes", "counts", "changes", "mapping", "property", "similarity",
                              "ycodes", "sim", "c", "pie", 1)),
  labels = function() pick(list(NULL, TRUE, FALSE, 1:6, letters[1:12], NA, list(1), matrix(1:6))),
  col = function() pick(list(NULL, "red", 1:4, 1:6, "nocolour", NA, list("red"))),
  pch = function() pick(list(NULL, 1, 21, 1:4, 30, "a", "ab", NA)),
  cex = function() pick(list(NULL, 1, 0.5, 0, -1, NA, "a", 1:2)),
  property = function() pick(list(1:6, c(1:5, NA), "a", rep(Inf, 6), 1:7, NULL, group, rowSums(x),
                                  as.character(group), cbind(rowSums(x), 1))),
  predict_type = function() pick(list("all", "response", "prob", "unit", "class", NA)),
  method = function() pick(list("average", "complete", "single", "ward.D2", "centroid", "ward", 1)),
  palette = function() pick(list(NULL, grDevices::rainbow, function(n) NULL, function(n) 1,
                                 "red", function(n) stop("no colours"))),
  main = function() pick(list(NULL, "title", 1:3, list(), NA)))

# Each function's arguments and the kind of value each takes.
targets <- list(
  lag_weights = c(width = "count"),
  wcc = c(x = "patterns", y = "patterns", window = "window"),
  wcc_norms = c(x = "patterns", window = "window"),
  map_grid = c(xdim = "count", ydim = "count", shape = "shape", toroidal = "flag"),
  train_map = c(data = "patterns", grid = "grid", window = "window", passes = "count",
                rate = "rate", radius = "number", codes = "patterns", progress = "flag",
                phases = "count"),
  train_xyf = c(x = "patterns", y = "y", grid = "grid", window = "window", xweight = "number",
                passes = "count", rate = "rate", radius = "number", codes = "patterns",
                ycodes = "ymatrix", ydistance = "ydistance", progress = "flag", phases = "count"),
  train_batch = c(data = "patterns", grid = "grid", window = "window", passes = "count",
                  radius = "number", codes = "patterns", cluster = "cluster", chunk_rows = "count",
                  progress = "flag", y = "y", xweight = "number", ycodes = "ymatrix",
                  ydistance = "ydistance"),
  map_patterns = c(map = "map", newdata = "patterns", chunk_rows = "count", cluster = "cluster"),
  predict = c(object = "map", newdata = "patterns", property = "property", type = "predict_type",
              chunk_rows = "count", cluster = "cluster"),
  cluster_units = c(map = "map", k = "count", method = "method", contiguous = "flag"),
  wcc_dist = c(x = "patterns", window = "window"),
  map_quality = c(map = "map", data = "patterns", groups = "groups"),
  plot = c(x = "map_or_grid", type = "type", data = "patterns", groups = "groups",
           property = "property", clusters = "property", labels = "labels", col = "col",
           pch = "pch", cex = "cex", palette = "palette", main = "main"),
  neighbour_similarity = c(map = "map"),
  print = c(x = "map_or_grid"),
  summary = c(object = "map"),
  example_patterns = c(per_group = "count", npoints = "count", shift = "count", seed = "count"))

# The generics and the argument they dispatch on, their first. It is always an object of the
# package's classes (damaged or not), so that the calls reach the package's methods: base R's
# methods for other objects are not under test, and have faults of their own (plot.default
# passes a vector 'log' to an && in xy.coords, which R CMD check makes fatal).
dispatched <- c(plot = "x", print = "x", summary = "object", predict = "object")
package_object <- function(kind) {
  repeat {
    value <- plausible[[kind]]()
    if (inherits(value, c("kelvara_map", "kelvara_grid"))) return(value)
  }
}

# A random subset of the arguments, each a plausible value or garbage; now and then unnamed,
# or with an argument the function does not have. A generic's first argument is always there.
random_arguments <- function(kinds, dispatch = NA) {
  values <- list()
  for (name in names(kinds)) {
    if (identical(name, dispatch)) {
      values[name] <- list(package_object(kinds[[name]]))
      next
    }
    if (runif(1) < 0.25) next
    value <- if (runif(1) < 0.7) plausible[[kinds[[name]]]]() else pick(garbage)
    values[name] <- list(value)
  }
  if (runif(1) < 0.1) names(values) <- NULL
  if (runif(1) < 0.05) values$unknown <- pick(garbage)
  values
}

set.seed(seed)
messages <- character(0)
made <- 0L
errors <- 0L
started <- Sys.time()
while (made < ncalls && as.double(Sys.time() - started, units = "secs") < seconds) {
  name <- sample(names(targets), 1L)
  arguments <- random_arguments(targets[[name]], unname(dispatched[name]))
  made <- made + 1L
  cat(sprintf("call %d: %s(%s)\n", made, name, paste(names(arguments), collapse = ", ")))
  state <- .Random.seed
  utils::capture.output(outcome <- tryCatch(
    suppressWarnings(do.call(name, arguments, quote = TRUE)),
    error = function(e) structure(conditionMessage(e), class = "failed")))
  assign(".Random.seed", state, envir = globalenv())
  if (inherits(outcome, "failed")) {
    errors <- errors + 1L
    messages <- c(messages, sprintf("%s: %s", name, substr(strsplit(unclass(outcome), "\n")[[1]][1], 1, 150)))
  }
}
if (length(args) >= 5L) writeLines(names(sort(table(messages), decreasing = TRUE)), args[5])
cat(sprintf("survived %d calls, %d of them errors, seed %d\n", made, errors, seed))
