\name{as.data.frame.kelvara_map}
\alias{as.data.frame.kelvara_map}
\title{A map's units as a data frame}
\description{
One row per unit of a trained map with its position on the grid, the rows it holds and how well
it fits them, and optionally a property and a group per unit: what a plot of the map shows, for
drawing with ggplot2 or any other graphics system.
}
\usage{
\method{as.data.frame}{kelvara_map}(x, row.names = NULL, optional = FALSE, data = NULL,
              property = NULL, clusters = NULL, ...)
}
\arguments{
\item{x}{a trained map.}
\item{row.names}{\code{NULL}, or one name per unit.}
\item{optional}{not used (the columns' names are always given).}
\item{data}{rows to map (they may miss values, see \code{\link{wcc}}); by default the training
rows, whose units the map keeps.}
\item{property}{as in \code{\link[=plot.kelvara_map]{plot}}: one value per unit, or one per
training row summarised per unit (the mean, or the most frequent class).}
\item{clusters}{one group per unit, as \code{\link{cluster_units}} gives.}
\item{...}{refused: an argument the method does not take is an error naming it.}
}
\value{
A data frame with one row per unit and the columns \code{unit} (its number),
\code{column} and \code{row} (its place on the grid, counted from 1 at the bottom left),
\code{x} and \code{y} (its centre, as \code{x$grid$coords} gives it and plot draws it: hexagons
of width 1 with their points up, squares of side 1), \code{rows} (the rows of \code{data}, or
the training rows, it wins), \code{mean_similarity} (their mean similarity to its code,
\code{NA} for a unit without rows), and, when given, \code{property} and \code{cluster}.
}
\seealso{\code{\link[=plot.kelvara_map]{plot}}, \code{\link{map_quality}} (the same per-unit
figures with the topographic error and purity).}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
map <- train_map(patterns$x, map_grid(4, 3, "hexagonal"), window = 20, passes = 20)
units <- as.data.frame(map, property = patterns$group, clusters = cluster_units(map, 3))
head(units)
# drawn with base graphics; with ggplot2, for instance
# ggplot(units, aes(x, y, colour = property, size = rows)) + geom_point()
plot(units$x, units$y, cex = 1 + units$rows / 4, col = units$cluster, pch = 19, asp = 1)
}
