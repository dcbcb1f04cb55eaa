\name{neighbour_similarity}
\alias{neighbour_similarity}
\title{Similarity of each unit to its grid neighbours}
\description{
For every unit of a map, the mean WCC similarity between its code and the codes of the units it
touches on the grid. It is a similarity, not a distance: high inside a region of units that hold
one kind of pattern, low on the ridges between such regions (\code{1 - neighbour_similarity(map)}
is the matching mean distance). \code{plot(map, "similarity")} draws it on the grid.
}
\usage{
neighbour_similarity(map)
}
\arguments{
\item{map}{a map made by \code{\link{train_map}}, \code{\link{train_xyf}} or \code{\link{train_batch}} (for a supervised
map its X codes are compared).}
}
\details{
The neighbours of a unit are the units at grid distance 1: four on a rectangular and six on a
hexagonal grid inside its edges, and on a toroidal grid also those across the edges, each
counted once. The similarity of unit u to neighbour v is the library's, as
\code{\link{wcc}(map$codes, window = map$weights)[u, v]} gives it: the weighted
cross-correlation sum of the two codes divided by the product of their norms. The similarities
are added in ascending order of the neighbours' unit numbers and the sum is divided by their
number, so the result is the same bit for bit on every run. A unit without neighbours (the one
unit of a 1 x 1 map) gets \code{NA}; a code of norm 0 makes its similarities \code{NaN}.
}
\value{
A numeric vector with one value per unit, in unit order.
}
\seealso{\code{\link{plot.kelvara_map}}, \code{\link{wcc}}, \code{\link{map_grid}}.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
map <- train_map(patterns$x, map_grid(4, 3, "hexagonal"), window = 20, passes = 20)
round(neighbour_similarity(map), 3)
plot(map, "similarity", labels = TRUE)
}
