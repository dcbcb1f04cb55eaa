\name{train_map}
\alias{train_map}
\alias{print.kelvara_map}
\alias{summary.kelvara_map}
\alias{print.summary.kelvara_map}
\title{Train an unsupervised WCC map}
\description{
Trains a self-organising map on the rows of \code{data} under the WCC similarity, online: each
step draws one row at random, finds the unit whose code is most similar to it, and moves that
code and the codes of the units near it on the grid towards the row.
}
\usage{
train_map(data, grid, window, passes = 100, rate = c(0.05, 0.01), radius = NULL,
          codes = NULL, progress = FALSE)
\method{print}{kelvara_map}(x, digits = 4, ...)
\method{summary}{kelvara_map}(object, ...)
\method{print}{summary.kelvara_map}(x, digits = 4, ...)
}
\arguments{
\item{data}{a numeric matrix with one pattern per row, finite values only.}

\item{grid}{the map's grid, from \code{\link{map_grid}}.}
\item{window}{a window width or a vector of lag weights (see \code{\link{lag_weights}}); at
most the pattern length.}
\item{passes}{the number of passes, at most 1000000; each pass makes \code{nrow(data)} steps.}
\item{rate}{the learning rate at the first pass and the rate it moves towards, linearly over the
passes (one or two numbers from 0 to 1). A unit at grid distance d from the winner moves at
rate / (d + 1).}
\item{radius}{the neighbourhood radius at the first pass, in grid units: units within this
distance of the winner move. Over the passes it moves from \code{radius} towards 2. The default
is half the largest unit distance of the grid, and at least 2.}
\item{codes}{the first codes, a matrix with one row per unit; by default distinct rows of
\code{data} drawn at random with R's random-number generator.}
\item{progress}{whether to show the trainer's progress marks on the console.}
\item{x, object}{a trained map (for \code{print} of a summary: the summary).}
\item{digits}{for \code{print}: the significant digits of the numbers shown.}
\item{...}{refused: \code{print} and \code{summary} name any other argument in an error.}
}
\details{
The same seed (\code{set.seed}) gives the same map, bit for bit. Before training starts the
arguments are checked; rows whose weighted norm is 0, NaN or infinite (all-zero rows, lag weights
that are not positive definite, or values too large to square) are named in the error, since a
run that drew one would stop. One
training call takes fewer than 2^31 values and passes times rows below 2^31 steps.
}
\value{
A map, a list of class \code{"kelvara_map"}: \code{codes} (one row per unit),
\code{grid}, \code{weights} (the window's lag weights), \code{changes} (a
one-column matrix: per pass, the root mean square distance of the drawn rows to their winners,
divided by the number of rows), \code{units} and \code{similarity} (the winning unit and
similarity of every training row, named by the row names of \code{data}; \code{NA} for a row that no unit resembles), and the settings \code{passes}, \code{rate},
\code{radius} and \code{nobj}. \code{summary} adds the rows per unit and the mean similarity.
The code norms are not stored: they are derived from the codes whenever the map is used. See
\code{\link{kelvara_map}} for which fields may be edited.
}
\seealso{\code{\link{train_xyf}} for supervised maps, \code{\link{map_patterns}},
\code{\link{map_quality}}, \code{\link{plot.kelvara_map}}.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
map <- train_map(patterns$x, map_grid(4, 3, "hexagonal"), window = 20, passes = 20)
map
summary(map)
table(unit = map$units, group = patterns$group)
}
