\name{map_quality}
\alias{map_quality}
\alias{print.kelvara_quality}
\title{Quality figures of a map on data}
\description{
How well a map represents a set of patterns: the mean similarity of the rows to their winning
units, the share of units that no row wins, the topographic error and, given groups, how purely
each unit holds one group.
}
\usage{
map_quality(map, data, groups = NULL, max_missing = 0.3, cluster = NULL)
\method{print}{kelvara_quality}(x, ...)
}
\arguments{
\item{map}{a trained map.}
\item{data}{a numeric matrix of patterns, as many columns as the codes; rows may miss values
(\code{NA}), compared on the positions they have (see "Missing values" in \code{\link{wcc}}).
Or shards, as \code{\link{train_batch}} takes them (file names of \code{.rds} files, or a list
of file names and functions): each worker of \code{cluster} (or, without one, the caller) loads
a contiguous run of them and maps their rows there, handing back only each row's unit,
similarity and second unit (and how many positions it has), so the rows never come to the
caller. The figures are those of the
same rows in one matrix, bit for bit.}
\item{groups}{optional: one class per row of \code{data}, as a factor, or a character or logical
vector. Numbers are refused, since purity would take every distinct number as a class of its
own: pass \code{factor(groups)} when they are class numbers, or \code{cut(groups, breaks)} to
bin a measurement. A row whose group is \code{NA} has none: it is left out of the purity, and
\code{print} says how many were.}
\item{max_missing}{the largest share of its positions a row may miss, from 0 to 1 (0.3 by
default; see "Missing values" in \code{\link{wcc}}). A row that misses more is left out of every figure (\code{beyond_missing} counts them, and \code{print} says how many and why), and a message
names it; \code{max_missing = 1} takes every row that has a value.}
\item{cluster}{\code{NULL}, or a cluster from \code{parallel::makeCluster} whose workers map the
rows (as in \code{\link{map_patterns}}, and only where that pays, by the rule given there) or
load and map the shards (every worker given).}
\item{x}{the result of \code{map_quality}.}
\item{...}{not used.}
}
\details{
The topographic error is the share of rows whose best and second-best units are not neighbours
on the grid (units at distance 1: the four sides of a square, the six sides of a hexagon); a row
without a second unit of positive similarity counts as an error. The purity is the share of the
rows that belong to their unit's largest group. Rows that resemble no unit (unit \code{NA} in
\code{\link{map_patterns}}) count with similarity 0 and as topographic errors, and are left out
of the purity. The data are mapped once, chunk by chunk, as \code{map_patterns} maps them.
}
\value{A list of class \code{"kelvara_quality"}: \code{mean_similarity}, \code{empty_units},
\code{topographic_error}, \code{purity} (\code{NA} without groups), \code{counts} (rows per
unit), \code{nrows}, \code{ungrouped} (rows whose group is \code{NA}) and \code{units}, the
figures per unit: a data frame with one row per unit and the columns \code{unit}, \code{rows}
(the rows it wins), \code{mean_similarity} (their mean similarity to its code: how well the unit
fits its rows), \code{topographic_error} (the share of them whose second-best unit is not a grid
neighbour) and, given groups, \code{purity} (the share of its grouped rows in their largest
group); \code{NA} for a unit without rows. \code{plot(map, "quality")} draws the per-unit mean
similarity.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
map <- train_map(patterns$x, map_grid(4, 3, "hexagonal"), window = 20, passes = 20)
quality <- map_quality(map, patterns$x, patterns$group)
quality
head(quality$units)
}
