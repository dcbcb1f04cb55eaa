\name{map_grid}
\alias{map_grid}
\alias{print.kelvara_grid}
\alias{plot.kelvara_grid}
\title{Rectangular and hexagonal map grids}
\description{
The grid of a map: the coordinates of its units and the distances between them, which decide
how strongly each unit moves with a winning neighbour during training.
}
\usage{
map_grid(xdim, ydim, shape = c("rectangular", "hexagonal"), toroidal = FALSE)
\method{print}{kelvara_grid}(x, ...)
\method{plot}{kelvara_grid}(x, main = NULL, ...)
}
\arguments{
\item{xdim, ydim}{the number of units along x and along y (whole numbers, at least 1); a grid
has at most 10000 units (its unit-distance matrix then takes 800 MB), which is checked before
anything is made.}
\item{shape}{\code{"rectangular"} (squares, four neighbours at distance 1) or
\code{"hexagonal"} (six neighbours at distance 1; rows 2, 4, ..., counted from 1 at the bottom,
are shifted right by half a unit), or an
unambiguous start of either, as \code{match.arg} takes it (\code{"hex"}).}
\item{toroidal}{whether the grid wraps around at its edges; a toroidal hexagonal grid needs an
even \code{ydim}.}
\item{x}{a grid made by \code{map_grid}.}
\item{main}{the plot's title.}
\item{...}{refused: any other argument is an error naming it.}
}
\value{
A list of class \code{"kelvara_grid"} with \code{xdim}, \code{ydim}, \code{shape},
\code{toroidal}, \code{coords} (one row of x and y per unit; unit \code{i + (j - 1) * xdim} is in
column i of row j) and \code{distances} (the unit-distance matrix, Euclidean between unit
centres, on a torus the shortest way round; \code{distances[w, k]} is the distance from unit
\code{w}, a winner, to unit \code{k}).
\code{coords} and \code{distances} are derived from the other four fields, and every function
that takes a grid checks them bit for bit against that derivation: edit none of the fields;
make another grid instead (see \code{\link{kelvara_map}}). The last grid made or checked is kept
as the derivation, so checking it again, or a map on it, compares an object with itself; a grid
read back from a file costs one comparison of its distances, and a new derivation (seconds on
the largest grids) once a grid of other fields has been made or checked since.
}
\section{Grids described as lists}{
Where a function takes a grid, it also takes a grid described as a list with \code{xdim}, \code{ydim}, \code{topo} (\code{"rectangular"} or
\code{"hexagonal"}) and optionally \code{toroidal} (by default \code{FALSE}), which it turns
into \code{map_grid(xdim, ydim, topo, toroidal)}; other fields (unit positions, neighbourhood
settings) are not read. Units of such a list are taken to be numbered the same way, along x first from the bottom
row, and rectangular grids are the same. Its hexagonal grid is taken to shift the odd
rows (1, 3, ...) right, where \code{map_grid} shifts the even ones: the converted hexagonal grid is
its mirror image left to right, so unit \code{i} of row \code{j} here has the neighbours that
unit \code{xdim + 1 - i} of row \code{j} has in the list's grid, and a map trained on it is laid
out mirrored against that grid's picture.
}
\examples{
grid <- map_grid(4, 3, "hexagonal")
grid
round(grid$distances[1:4, 1:4], 3)
plot(grid)
map_grid(4, 4, toroidal = TRUE)$distances[1, 4]   # 1: the edges meet
}
