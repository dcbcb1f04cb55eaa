\name{plot.kelvara_map}
\alias{plot.kelvara_map}
\title{Plot a map on its grid}
\description{
Draws a trained map in base graphics on its grid's own shape, squares or hexagons.
}
\usage{
\method{plot}{kelvara_map}(x, type = c("codes", "counts", "changes", "mapping", "property"),
     data = NULL, groups = NULL, property = NULL, palette = NULL, main = NULL, ...)
}
\arguments{
\item{x}{a trained map.}
\item{type}{\code{"codes"}: every unit's code as a small line plot (one vertical scale for all);
\code{"counts"}: the number of rows per unit as colours; \code{"changes"}: the change trace per
pass; \code{"mapping"}: every row as a point in its unit, coloured by \code{groups};
\code{"property"}: any per-unit value as colours.}
\item{data}{rows to map for \code{"counts"} and \code{"mapping"}; by default the training rows.}
\item{groups}{for \code{"mapping"}: one group per row (of \code{data}, or of the training data).}
\item{property}{for \code{"property"}: one number per unit.}
\item{palette}{a function of the number of colours, such as \code{grDevices::hcl.colors}.}
\item{main}{the title.}
\item{...}{not used.}
}
\value{\code{x}, invisibly.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
map <- train_map(patterns$x, map_grid(4, 3, "hexagonal"), window = 20, passes = 20)
plot(map, "codes")
plot(map, "counts")
plot(map, "changes")
plot(map, "mapping", groups = patterns$group)
plot(map, "property", property = map_quality(map, patterns$x)$counts)
}
