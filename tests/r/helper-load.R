# Loads the shared object under test once; every test calls its entry points through .C.
kelvara_so <- Sys.getenv("KELVARA_SO")
if (!nzchar(kelvara_so)) stop("set KELVARA_SO to the path of kelvara.so")
if (!is.loaded("wccassign", PACKAGE = "kelvara")) dyn.load(kelvara_so)

triangular_weights <- function(width) 1 - seq(0, width - 1) / width

# Norms of the rows of a matrix, through wacdists.
row_norms <- function(m, weights, width = length(weights)) {
  .C("wacdists", as.double(t(m)), as.integer(nrow(m)), as.integer(ncol(m)),
     as.double(weights), as.integer(width), results = double(nrow(m)),
     NAOK = TRUE, PACKAGE = "kelvara")$results
}
