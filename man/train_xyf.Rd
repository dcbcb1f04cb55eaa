\name{train_xyf}
\alias{train_xyf}
\title{Train a supervised XY-fused map}
\description{
Trains a map in which every unit has a code for the pattern (X, compared by WCC) and one for a
property of it (Y): the winner of a step is the unit with the smallest weighted mean of its X
distance and its Y distance, each scaled by its largest value in that step.
\code{\link[=predict.kelvara_xyf]{predict}} then gives, for new patterns, the unit whose X code
they resemble most and its class or Y values.
}
\usage{
train_xyf(x, y, grid, window, xweight = 0.5, passes = NULL, rate = NULL,
          radius = NULL, codes = NULL, ycodes = NULL, ydistance = NULL, progress = FALSE,
          phases = 1, init = c("random", "linear"))
}
\arguments{
\item{x}{a numeric matrix with one pattern per row, complete (rows with \code{NA} are refused,
as in \code{\link{train_map}}; \code{predict} takes them afterwards).}
\item{y}{one property per row of \code{x}: classes as a factor or a character vector (mismatch
distance); numbers as a numeric vector, a numeric matrix or a data frame of numeric columns
(Euclidean distance); flags as a logical vector, a logical matrix or a data frame of logical
columns (mismatch distance). A vector is one Y column; a matrix or data frame gives its column
names to \code{ycodes}. Every row's Y must be known: \code{NA} in \code{y} is refused, naming the
rows; train on the labelled rows and predict the others (\code{predict(map, x[!keep, ])}).}
\item{grid, window, passes, rate, codes, progress}{as in \code{\link{train_map}};
\code{codes} are the first X codes.}
\item{phases}{1 (the default) for a single phase; 2 to 4 for the phases of \code{train_map}
("ordering", "convergence", "sharpening", "settling"), each under the power schedule below. That
schedule already ends with the winner alone moving, and neither a second phase
(\code{benchmarks/quality.R}) nor a settling phase after the single one
(\code{benchmarks/sharpness.R}) gave better held-out predictions in the package's
measurements.}
\item{xweight}{the weight of the X distance in the fused distance, from 0 to 1 (Y has
\code{1 - xweight}).}
\item{radius}{the neighbourhood radius of each phase at its first pass, given as in
\code{train_map}. In a phase of n passes with radius r > 1 the units within
r^(1 - 3i/n) of the winner move in pass i: the threshold falls to 1 a third of the way through
the phase and ends near r^-2, so that from then on only the winner moves (with r at most 1, the
threshold is r e^(-i/n)). The defaults are as in \code{train_map}.}
\item{ycodes}{the first Y codes, one row per unit (for a factor, one indicator column per level);
given together with \code{codes}. By default the Y values of the rows drawn for \code{codes}.}
\item{init}{how the first codes are made when \code{codes} is not given: \code{"random"} (the
default) takes distinct rows drawn with R's random-number generator; \code{"linear"} spreads the
codes over the plane of the rows' first two principal directions, the grid's longer side along
the first, from the rows' mean out to two standard deviations along each direction at the grid's
edges; the Y codes follow the same plane (Y's mean plus its least-squares change along each
direction, kept within Y's range). The linear start draws no random number, so it is the same under every seed, and maps
trained from it under different seeds lay their groups out in much the same places
(\code{benchmarks/init.R}: on the example data, a group's place differs by 0.8 grid units
between two seeds' 6 x 5 maps, against 2.3 from random rows; after two passes of one phase the
topographic error is 0.08 against 0.18). After the default training the maps fit their rows
alike (mean similarity 0.990 both), with a topographic error of 0.030 from the linear start
against 0.019 from random rows.}
\item{ydistance}{\code{"euclidean"} or \code{"mismatch"}; by default mismatch for factors and
logical matrices, Euclidean for numeric matrices.}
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
in turn). \code{units} maps the training rows by X alone, as prediction does, and is named by
the row names of \code{x}, as for \code{train_map}.
}
\examples{
set.seed(2)
patterns <- example_patterns(per_group = 20)
train <- seq(1, nrow(patterns$x), by = 2)
map <- train_xyf(patterns$x[train, ], patterns$group[train], map_grid(4, 3, "hexagonal"),
                 window = 20, passes = 20)
map
predicted <- predict(map, patterns$x[-train, ])
table(predicted$prediction, truth = patterns$group[-train])
}
