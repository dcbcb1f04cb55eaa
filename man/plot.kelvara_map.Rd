\name{plot.kelvara_map}
\alias{plot.kelvara_map}
\title{Plot a map on its grid}
\description{
Draws a trained map in base graphics on its grid's own cells, squares or hexagons, with a key
(colour bar, groups, or the axes every cell shares) to the right of the grid. Units that no row
falls in are drawn in a neutral grey, with their own entry in the key. The grid and its key take
the whole figure but its title, margins included (the grid plots have no axes); \code{par()} is
left as it was.
}
\usage{
\method{plot}{kelvara_map}(x, type = c("codes", "counts", "changes", "mapping",
     "property", "similarity", "quality", "ycodes"), data = NULL, groups = NULL,
     property = NULL, clusters = NULL, labels = NULL, col = NULL, pch = NULL,
     cex = NULL, palette = NULL, main = NULL, zlim = NULL, key = NULL,
     positions = NULL, background = NULL, ...)
}
\arguments{
\item{x}{a trained map.}
\item{type}{what to draw, by its name or an unambiguous start of it, as \code{match.arg} takes it:
\describe{
\item{\code{"codes"}}{every unit's code as a small line plot, all on one scale; the key shows
the position axis (1 to the pattern length, or \code{positions}) and the value axis that every
cell shares.}
\item{\code{"counts"}}{the number of rows per unit on a colour scale; empty units grey. With
\code{background}, the cells take the background's colours instead and the counts are written
in them.}
\item{\code{"changes"}}{the change trace, labelled "RMS difference to winner":
per pass, the root mean squared difference per value between a drawn row and its winner's code,
\eqn{\sqrt{\Sigma / (p n)}}{sqrt(S / (p n))}, where \eqn{\Sigma}{S} is the sum over the pass's
steps of the squared distances between the drawn row and its winner's code, \eqn{p} the number
of values per pattern and \eqn{n} the number of rows (one step per row in a pass). It does not
depend on the number of rows: the same rows given twice over draw the same curve, so the
traces of two data sets compare. \code{x$changes} keeps the trainers' own trace,
\eqn{\sqrt{\Sigma / p} / n}{sqrt(S / p) / n}; the plot shows it times \eqn{\sqrt{n}}{sqrt(n)}. A supervised map has one trace for the X codes (left axis) and one for the Y
codes, on an axis of its own on the right, since Y values are of another kind. When the map was
trained in phases (\code{x$training} has a row per phase), a dashed line marks where each later
phase starts. Here \eqn{n} is the number of rows that have a unit in the map (a batch map's rows
beyond its \code{max_missing} took no part). A map from \code{\link{train_batch}} also shows,
in a second panel beside it ("Similarity per pass"), each pass's mean WCC similarity of the rows
to their winning codes (\code{x$pass_similarity}); the two panels share the figure that
\code{par(mfrow)} or \code{layout} gives the plot.}
\item{\code{"mapping"}}{every row as a point (or its label) in its unit, coloured by
\code{groups}; with \code{background}, each cell in a pale colour of its unit's group.}
\item{\code{"property"}}{a value per unit: numbers on a colour scale, classes (such as the
super-groups of \code{\link{cluster_units}} as a factor) one colour per class with a key of
the classes.}
\item{\code{"similarity"}}{\code{\link{neighbour_similarity}}: each unit's mean similarity to
its grid neighbours; ridges of low similarity lie between groups of units.}
\item{\code{"quality"}}{how well each unit fits its rows: the mean similarity of the rows it
wins (the training rows, or \code{data}) to its code, on a colour scale; units without rows
grey. \code{map_quality(x, data)$units} gives these and other per-unit figures.}
\item{\code{"ycodes"}}{the Y codes of a supervised map: the class shares (or 0/1 columns, or
several numeric columns) as small bars in every unit; one numeric column on a colour scale.}
}}
\item{data}{for \code{"counts"}, \code{"mapping"} and \code{"quality"}: rows to map (they may
miss values, see \code{\link{wcc}}); by default the training rows.}
\item{groups}{for \code{"mapping"}: one value per row (of \code{data}, or of the training data).
Numbers are drawn on a continuous colour scale with a colour bar; a factor, characters or
logicals one colour (and, past eight groups, one shape) per group. To draw whole numbers as
groups, pass \code{factor(groups)}. Rows whose group is \code{NA} are drawn in grey, with the
key entry "no group (NA)".}
\item{property}{for \code{"property"}: one value per unit, numbers or classes (a factor, a
character or logical vector); units with \code{NA} are grey. One value per training row of the
map instead (as long as \code{x$units}) is summarised per unit as
\code{\link[=predict.kelvara_map]{predict}} does: numbers by the mean of the unit's training rows,
classes by their most frequent class; units without training rows are grey. A vector as long as
both (as many training rows as units) is taken as one value per unit.}
\item{background}{for \code{"mapping"} and \code{"counts"}: one group per unit (a factor,
characters or numbers such as \code{cluster_units()} gives; \code{NA} for none), drawn as each
cell's colour, paled for points and numbers on top, with a key of its own titled with the
argument as written. Empty units then show the background too: on \code{"mapping"} they hold
no point, on \code{"counts"} they read 0.}
\item{clusters}{for every type drawn on the grid (all but \code{"changes"}): one group per
unit, as \code{cluster_units()} gives; a thick line is drawn between touching units of different
groups, on a torus also across its edges.}
\item{labels}{for \code{"mapping"}: one label per row, written in place of its point (no wider
than the room between points in the fullest unit, so labels stay in their cells; below a legible
size, cex 0.6, they are abbreviated to fit at that size, to 4 characters at the least, and rows
of units too full even for those are drawn as dots, which the key says; without \code{groups}
there is no group key), or
\code{TRUE} for the rows' names (the row names of \code{data}, or of the training data as
\code{names(x$units)} keeps them; row numbers when there are none). For
\code{"counts"}, \code{"property"} and \code{"similarity"}: one label per unit, written in its
cell, or \code{TRUE} to write the values drawn; where cells are too small for labels of cex 0.6,
only every k-th unit along x and along y is labelled.}
\item{col}{for \code{"codes"}: the colour of the lines (one, or one per unit); for
\code{"changes"}: of the traces; for \code{"mapping"}: of the points: one, one per group, or one
per row (as \code{col = as.integer(classes)} gives; without \code{groups} the key then lists
each colour given, sorted: numbers as numbers, names alphabetically). Numeric \code{groups} take theirs from \code{palette}.}
\item{pch}{for \code{"mapping"}: the point shape, one or one per group. Shapes 21 to 25 are
filled with the group's colour and get a dark rim.}
\item{cex}{for \code{"mapping"}: the size of points or labels (by default from the size of the
cells and the fullest unit); for the unit labels of \code{"counts"}, \code{"property"},
\code{"similarity"}: their size.}
\item{palette}{a function of the number of colours, such as \code{grDevices::hcl.colors}. For
colour scales the default is \code{hcl.colors(n, "viridis")}; for groups and Y classes it is
the Okabe-Ito colours for up to 8 groups and four dark hues that differ from them in lightness
for groups 9 to 12, chosen to stay apart for colour-blind readers.}
\item{main}{the title.}
\item{zlim}{for every colour scale (\code{"counts"}, \code{"property"}, \code{"similarity"},
\code{"quality"}, \code{"mapping"} with numeric groups, \code{"ycodes"}): the two values at the
ends of the scale, so that several plots share one; values beyond them take the colour of the
nearer end. For the bars of \code{"ycodes"}, the range of the bars.}
\item{key}{the title of the key. By default it says what is drawn: the name of the
\code{property} or \code{groups} argument as written (for example \code{height} or
\code{patterns$group}), "rows" for counts, the Y column's name (or "Y code") for one numeric Y,
"Y codes: class shares" for classes.}
\item{positions}{for \code{"codes"}: one number per value of a code, rising or falling, in the
patterns' own units (2-theta, m/z, wavelength); the codes are drawn against them and the key's
position axis shows them, titled with the argument's name as written, with as many ticks as
fit without their labels meeting. The codes key takes a fifth of the device's width (1.25 to
1.6 inches).}
\item{...}{refused: an argument that the plot does not read is an error naming it, and so is
an argument of this method that the chosen \code{type} does not read.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{neighbour_similarity}}, \code{\link{map_quality}}, \code{\link{map_grid}};
\code{\link[=as.data.frame.kelvara_map]{as.data.frame}} for the units as a data frame, to draw with
other graphics systems.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
map <- train_map(patterns$x, map_grid(4, 3, "hexagonal"), window = 20, passes = 20)
plot(map, "codes")
plot(map, "counts", labels = TRUE)
plot(map, "changes")
plot(map, "mapping", groups = patterns$group)
plot(map, "mapping", groups = rowSums(patterns$x[, 1:50]))   # numbers: a colour bar
plot(map, "similarity", clusters = rep(1:2, each = 6))
plot(map, "property", property = map$codes[, 50], palette = grDevices::heat.colors)
super_groups <- cluster_units(map, 3)
plot(map, "property", property = factor(super_groups))    # classes: a colour each
plot(map, "property", property = patterns$group)          # one per row: the units' majority
plot(map, "mapping", groups = patterns$group, background = super_groups)
plot(map, "counts", background = super_groups)
supervised <- train_xyf(patterns$x, patterns$group, map_grid(4, 3, "hexagonal"),
                        window = 20, passes = 20)
plot(supervised, "ycodes")
plot(map, "quality", zlim = c(0.9, 1))
two_theta <- seq(10, 60, length.out = ncol(patterns$x))
plot(map, "codes", positions = two_theta)
}
