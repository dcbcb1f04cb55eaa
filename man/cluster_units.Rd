\name{cluster_units}
\alias{cluster_units}
\title{Group the units of a map into super-groups}
\description{
Clusters the units of a trained map into \code{k} groups from their codes, hierarchically under
the WCC distance of the map's own window; optionally every group is kept contiguous on the
grid. \code{plot(map, type, clusters = groups)} draws the boundaries between the groups on top
of a plot of the map.
}
\usage{
cluster_units(map, k, method = "average", contiguous = FALSE)
}
\arguments{
\item{map}{a map from \code{\link{train_map}} or \code{\link{train_xyf}} (its X codes are used).}
\item{k}{the number of groups, from 1 to the number of units.}
\item{method}{the linkage, one of \code{hclust}'s: \code{"average"}, \code{"complete"},
\code{"single"}, \code{"ward.D"}, \code{"ward.D2"}, \code{"mcquitty"}, \code{"median"} or
\code{"centroid"}.}
\item{contiguous}{\code{FALSE}: the groups of \code{cutree(hclust(d, method), k)} for the WCC
distances \code{d} between the codes (\code{\link{wcc_dist}}). \code{TRUE}: every unit starts as
a group of its own, and the two closest groups that touch on the grid (some unit of one is a
grid neighbour of some unit of the other) are merged, with the linkage's update of the
distances, until \code{k} groups are left; every group is then one connected region of the grid.
Of touching pairs at one distance, the pair with the lowest first group merges (a group goes by
its lowest unit number), and of those the one with the lowest second group.}
}
\details{Both ways hold the distances of all pairs of units (\eqn{n^2/2} doubles for \eqn{n} units,
400 MB at the largest grid of 10000 units) and a copy, and take time of order \eqn{n^2}: about
15 to 25 seconds at 10000 units of 10-point codes. A 1 x 1 map is one group.}
\value{An integer vector with one group number (1 to \code{k}) per unit, in unit order; the
groups are numbered in the order of their first units, so unit 1 is in group 1.}
\seealso{\code{\link{wcc_dist}}, \code{\link{plot.kelvara_map}}.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 20)
map <- train_map(patterns$x, map_grid(6, 5, "hexagonal"), window = 20, passes = 20)
groups <- cluster_units(map, k = 4)
regions <- cluster_units(map, k = 4, contiguous = TRUE)
matrix(regions, 6)         # one column per row of the grid
# the group of every training row's unit, against the row's own group
table(super_group = groups[map$units], group = patterns$group)
}
