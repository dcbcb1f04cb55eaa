\name{predict.kelvara_map}
\alias{predict.kelvara_map}
\alias{predict.kelvara_xyf}
\title{Predict from a trained map}
\description{
Maps rows onto a trained map and predicts for each row from its winning unit: from the unit's Y
code on a supervised map (\code{\link{train_xyf}}), and on an unsupervised map
(\code{\link{train_map}}) from the values of a property among the training rows that the unit
holds.
}
\usage{
\method{predict}{kelvara_xyf}(object, newdata = NULL,
        type = c("all", "response", "prob", "unit"), chunk_rows = NULL,
        cluster = NULL, ..., max_missing = 0.3)
\method{predict}{kelvara_map}(object, newdata = NULL, property,
        type = c("all", "response", "prob", "unit", "units"), chunk_rows = NULL,
        cluster = NULL, unit_property = NULL, ..., max_missing = 0.3)
}
\arguments{
\item{object}{a trained map.}
\item{newdata}{a numeric matrix of patterns with as many columns as the map's codes (rows may miss
values, see "Missing values" in \code{\link{wcc}}); by default (\code{NULL}) the map's training
rows, whose units the map keeps, and whose row names the predictions keep.}
\item{property}{for an unsupervised map: one value per training row of the map, in the order of
its training data: a numeric vector or matrix (predicted as the mean over the unit's rows), or
classes as a factor, a character or a logical vector (predicted as the unit's most frequent
class, with the shares of all classes; the first level among equals).}
\item{unit_property}{for an unsupervised map, instead of \code{property}: the units' own
predictions, one per unit: numbers (a vector, matrix or data frame of numeric columns) or
classes (a factor, a character or logical vector), \code{NA} for a unit that predicts nothing.
Each row is predicted its unit's value: for instance the super-group of
\code{factor(cluster_units(object, k))}, or the \code{prediction} column of
\code{type = "units"} kept from earlier. Class shares are not known then, so \code{"prob"} is
refused.}
\item{type}{what to return: \code{"all"}, a data frame; \code{"response"}, the predictions alone;
\code{"prob"}, the class shares alone (for classes and flags only); \code{"unit"}, the winning
units alone; for an unsupervised map, \code{"units"}: the per-unit predictions themselves, one
row per unit (\code{newdata} is then not mapped).}
\item{chunk_rows, cluster}{as in \code{\link{map_patterns}}.}
\item{...}{none: an argument the method does not take is an error that names it.}
\item{max_missing}{the largest share of its positions a row may miss, from 0 to 1 (0.3 by
default; see "Missing values" in \code{\link{wcc}}). A row that misses more gets unit \code{NA} and no prediction; with \code{type = "all"} rows that miss values come with \code{positions}, as in \code{\link{map_patterns}}, and a message
names it; \code{max_missing = 1} takes every row that has a value.}
}
\details{
On a supervised map, the class of a unit is the level of its largest Y code. The Y codes of a
map of classes are shares: training moves them towards indicator rows (1 for the row's class, 0
for the others), so each unit's codes are a weighted mix of such rows and sum to 1 (up to
rounding). For logical (flag) Y each code is a probability of its flag on its own, and the flag
is predicted \code{TRUE} above 0.5.

On an unsupervised map, each unit predicts from the training rows it won at the end of training
(\code{object$units}); a unit that holds no training row predicts \code{NA}.

A row that no unit resembles (its similarity to every code is at most 0) has unit \code{NA},
similarity \code{NA} and an \code{NA} prediction; unit 0 never appears.
}
\value{
For \code{type = "all"} a data frame with one row per predicted row (named by the row names of
\code{newdata}) and the columns
\item{unit}{the winning unit (an integer, \code{NA} where none).}
\item{similarity}{the WCC similarity to its code.}
\item{prediction}{a factor for classes; a numeric vector for one numeric Y or property, a matrix
column for several (\code{result$prediction[, "name"]}); a logical matrix for logical Y (0/1
for a 0/1 matrix trained with the mismatch distance).}
\item{prob}{for classes and flags only: a matrix column with one column per class or flag, the
unit's shares.}
For the other types, that column alone: \code{"response"} the prediction, \code{"prob"} the
matrix of shares, \code{"unit"} the integer units.

For \code{type = "units"} a data frame with one row per unit: \code{unit}, \code{rows} (the
training rows it holds), \code{prediction} (the unit's mean or class, \code{NA} for a unit
without rows) and, for classes from \code{property}, \code{prob} (the shares of the classes among
its rows).
}
\seealso{\code{\link{map_patterns}}, \code{\link{train_xyf}}, \code{\link{train_map}}.}
\examples{
set.seed(2)
patterns <- example_patterns(per_group = 20)
train <- seq(1, nrow(patterns$x), by = 2)
grid <- map_grid(4, 3, "hexagonal")
supervised <- train_xyf(patterns$x[train, ], patterns$group[train], grid, window = 20, passes = 20)
predicted <- predict(supervised, patterns$x[-train, ])
head(predicted)
table(predicted$prediction, truth = patterns$group[-train])
head(predict(supervised, patterns$x[-train, ], type = "prob"))

# a numeric Y gives a plain vector
heights <- apply(patterns$x, 1, max)
numeric_map <- train_xyf(patterns$x[train, ], heights[train], grid, window = 20, passes = 20)
head(predict(numeric_map, patterns$x[-train, ], type = "response"))

# an unsupervised map predicts from the rows each unit holds
map <- train_map(patterns$x[train, ], grid, window = 20, passes = 20)
by_rows <- predict(map, patterns$x[-train, ], property = patterns$group[train])
mean(by_rows$prediction == patterns$group[-train], na.rm = TRUE)
head(predict(map, property = heights[train], type = "response"))
# the units' own predictions, and super-groups of units as predictions for new rows
head(predict(map, property = patterns$group[train], type = "units"))
super_groups <- factor(cluster_units(map, 4))
table(predict(map, patterns$x[-train, ], unit_property = super_groups)$prediction)
}
