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
cluster_units(map, k, method = "ward.D2", contiguous = FALSE)
}
\arguments{
\item{map}{a map from \code{\link{train_map}}, \code{\link{train_xyf}} or \code{\link{train_batch}}
(its X codes are used).}
\item{k}{the number of groups, from 1 to the number of units.}
\item{method}{the linkage, one of \code{hclust}'s: \code{"ward.D2"} (the default),
\code{"ward.D"}, \code{"average"}, \code{"complete"}, \code{"single"}, \code{"mcquitty"},
\code{"median"} or \code{"centroid"}. See Details for how the default was chosen.}
\item{contiguous}{\code{FALSE}: the groups of \code{cutree(hclust(d, method), k)} for the WCC
distances \code{d} between the codes (\code{\link{wcc_dist}}). \code{TRUE}: every unit starts as
a group of its own, and the two closest groups that touch on the grid (some unit of one is a
grid neighbour of some unit of the other) are merged, with the linkage's update of the
distances, until \code{k} groups are left; every group is then one connected region of the grid.
Of touching pairs at one distance, the pair with the lowest first group merges (a group goes by
its lowest unit number), and of those the one with the lowest second group.}
}
\details{
The default linkage comes from maps of known groups (\code{benchmarks/linkage.R}): unsupervised
and supervised maps of the example data and of diffraction-like patterns of six phases, also on
a grid with mostly empty units and over a baseline, eight seeds each, cut into as many groups as
the data have. Mean adjusted Rand index of the rows' groups with the true ones (1 is perfect):

\tabular{lrrrrrrrr}{
   \tab ward.D2 \tab ward.D \tab complete \tab average \tab mcquitty \tab single \tab median \tab centroid \cr
  all maps \tab 0.923 \tab 0.926 \tab 0.887 \tab 0.920 \tab 0.878 \tab 0.444 \tab 0.805 \tab 0.869 \cr
  supervised, over a baseline \tab 0.987 \tab 0.997 \tab 0.863 \tab 0.949 \tab 0.923 \tab 0.178 \tab 0.796 \tab 0.842 \cr
  cuts with a group of one unit \tab 0 \tab 0 \tab 1.6\% \tab 1.6\% \tab 6.2\% \tab 80\% \tab 28\% \tab 19\%
}

The two Ward linkages found the groups best and never cut off a single unit; average linkage
came close on clean data but did so on supervised maps of rows over a baseline, and single,
median and centroid linkage often leave a lone unit as a group. \code{"ward.D2"} is Ward's
criterion on the WCC distances themselves.

Both ways hold the distances of all pairs of units (\eqn{n^2/2} doubles for \eqn{n} units,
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
