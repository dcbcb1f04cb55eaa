\name{train_xyf}
\alias{train_xyf}
\alias{predict.kelvara_xyf}
\alias{predict.kelvara_map}
\title{Train a supervised XY-fused map, and predict from it}
\description{
Trains a map in which every unit has a code for the pattern (X, compared by WCC) and one for a
property of it (Y): the winner of a step is the unit with the smallest weighted mean of its X
distance and its Y distance, each scaled by its largest value in that step. \code{predict} then
gives, for new patterns, the class or the Y values of the unit whose X code they resemble most.
}
\usage{
train_xyf(x, y, grid, window, xweight = 0.5, passes = NULL, rate = NULL,
          radius = NULL, codes = NULL, ycodes = NULL, ydistance = NULL, progress = FALSE,
          phases = 1)
\method{predict}{kelvara_xyf}(object, newdata, chunk_rows = NULL, cluster = NULL, ...)
\method{predict}{kelvara_map}(object, ...)
}
\arguments{
\item{x}{a numeric matrix with one pattern per row.}
\item{y}{one property per row of \code{x}: a factor (classes), a numeric matrix (Euclidean
distance) or a logical or 0/1 matrix (mismatch distance).}
\item{grid, window, passes, rate, codes, progress}{as in \code{\link{train_map}};
\code{codes} are the first X codes.}
\item{phases}{1 (the default) for a single phase, 2 for an ordering and a convergence phase as in
\code{train_map}. The power schedule below already ends with the winner alone moving, and a
second phase gave no better held-out predictions in the package's measurements
(\code{benchmarks/quality.R}).}
\item{xweight}{the weight of the X distance in the fused distance, from 0 to 1 (Y has
\code{1 - xweight}).}
\item{radius}{the neighbourhood radius of each phase at its first pass, given as in
\code{train_map}. In a phase of n passes with radius r > 1 the units within
r^(1 - 3i/n) of the winner move in pass i: the threshold falls to 1 a third of the way through
the phase and ends near r^-2, so that from then on only the winner moves (with r at most 1, the
threshold is r e^(-i/n)). The defaults are as in \code{train_map}.}
\item{ycodes}{the first Y codes, one row per unit (for a factor, one indicator column per level);
given together with \code{codes}. By default the Y values of the rows drawn for \code{codes}.}
\item{ydistance}{\code{"euclidean"} or \code{"mismatch"}; by default mismatch for factors and
logical matrices, Euclidean for numeric matrices.}
\item{object}{a supervised map; an unsupervised one (from \code{train_map}) is refused, as
it has no Y codes: \code{\link{map_patterns}} gives its units.}
\item{newdata}{a numeric matrix of patterns with as many columns as the map's codes.}
\item{chunk_rows, cluster}{as in \code{\link{map_patterns}}.}
\item{...}{not used.}
}
\details{
The mismatch distance counts the Y columns on which one value is above 0.5 and the other is not,
divided by the number of columns, and it never compares the first Y column. A factor therefore
becomes an indicator matrix, one column per level, behind a leading column of zeros: every level
is compared, and any two different classes are the same distance apart (two mismatches). The
same leading column is put before a logical or 0/1 matrix. It never changes, counts in the
divisor and in the Y change trace, and is left out of the returned \code{ycodes}.

Numeric Y is used on its own scale; scale its columns first if they differ widely.
}
\value{
\code{train_xyf}: a map of class \code{c("kelvara_xyf", "kelvara_map")}, with the fields of
\code{\link{train_map}} plus \code{ycodes}, \code{xweight}, \code{ytype}, \code{ylevels},
\code{ydistance}, and \code{changes} with an X and a Y column (one row per pass of every phase
in turn). \code{units} maps the training
rows by X alone, as prediction does.

\code{predict}: for a factor \code{y}, a factor (the level with the largest Y code of the
winning unit); for a matrix, the winning unit's Y codes (logical for a logical \code{y}). Rows
that resemble no unit (similarity at most 0 to every code) get \code{NA}.
}
\examples{
set.seed(2)
patterns <- example_patterns(per_group = 20)
train <- seq(1, nrow(patterns$x), by = 2)
map <- train_xyf(patterns$x[train, ], patterns$group[train], map_grid(4, 3, "hexagonal"),
                 window = 20, passes = 20)
map
predicted <- predict(map, patterns$x[-train, ])
table(predicted, truth = patterns$group[-train])
}
