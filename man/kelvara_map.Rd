\name{kelvara_map}
\alias{kelvara_map}
\alias{kelvara_grid}
\title{The fields of a map and of a grid, and which of them may be edited}
\description{
A map (from \code{\link{train_map}}, \code{\link{train_xyf}} or \code{\link{train_batch}}) and a grid (from
\code{\link{map_grid}}) are plain lists. Every function that reads one (mapping, prediction,
quality figures, print, summary, plot, training on a grid) checks it first, by one rule: what
can be derived from other fields is derived there, or checked bit for bit against its
derivation; what cannot be derived is checked for consistency with the rest. A map or grid saved
as text (\code{saveRDS(ascii = TRUE)}, \code{save(ascii = TRUE)}, \code{serialize(ascii =
TRUE)}) comes back with its doubles in 16 significant digits: a grid's coordinates and unit
distances within 8 ulps (\code{8 * .Machine$double.eps} relative) of their derivation are taken
as that round-off and replaced by the derivation, so such a map gives the results of its binary
save wherever the fields it keeps (codes, weights) came back unchanged; text moves about 40 \%
of those by an ulp too, so save with \code{ascii = FALSE} or \code{dput(control = "digits17")}
for results identical bit for bit. A map edited by
hand that is consistent works, and maps exactly as a map trained to those codes would; one that
is not is refused with an error naming the field.
}
\section{Derived, never stored}{
A map holds no code norms and no window width. The norms are computed from \code{codes} and
\code{weights}, and the width is \code{length(weights)}, each time the map is used, so codes
that were scaled, replaced or cut to fewer positions can never meet stale norms. Maps saved by
older versions of kelvara hold fields \code{code_norms} and \code{width}; they are ignored.
}
\section{Checked against their derivation}{
A grid's \code{coords} and \code{distances} must be exactly (bit for bit) what
\code{map_grid(xdim, ydim, shape, toroidal)} computes from the grid's other fields. Do not edit
them, nor \code{xdim}, \code{ydim}, \code{shape} or \code{toroidal} alone: to put a map on
another grid, replace its \code{grid} with one from \code{map_grid()} with as many units.
}
\section{Fields a user may edit}{
\describe{
\item{\code{codes}}{any finite matrix with one row per unit: scaled, changed, or cut to fewer
positions (rows to map must then have as many columns). A code whose weighted norm is 0 (all
zeros) or not finite (values too large or too small to square) is refused. Codes of any
finite scale otherwise are mapped as the same codes at ordinary scale: each code, like each
row, is brought into range by a power of two, which changes no similarity.}
\item{\code{weights}}{any lag weights that start with 1, no more of them than the codes have
positions, that make a positive definite band matrix for the codes' length (see
\code{\link{lag_weights}}).}
\item{\code{grid}}{any grid from \code{\link{map_grid}} with one unit per code.}
\item{\code{ycodes}, \code{ylevels}}{of a supervised map with a factor Y: the class names
\code{ylevels} must be the column names of \code{ycodes}, in their order, so the two are
reordered or renamed together. The Y codes of a class map (factor, logical or binary Y) are
shares: each from 0 to 1, and for a factor each row adding up to 1, both within 1e-8 (training
keeps them there up to rounding far below that); others are refused.}
}
Fields that describe the training (\code{units}, \code{similarity}, \code{nobj},
\code{changes} and the training settings) are checked for their sizes and for consistency with
each other: \code{units} holds a unit number from 1 to the number of units, or \code{NA} for a
training row that no unit resembles (maps of older versions hold 0 there, which is read as
\code{NA}), and \code{similarity} that row's similarity to its unit, \code{NA} where the unit
is \code{NA}.
}
\seealso{\code{\link{train_map}}, \code{\link{map_grid}}, \code{\link{map_patterns}}.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 10)
map <- train_map(patterns$x, map_grid(3, 2), window = 10, passes = 5)
# scaled codes map the same rows to the same units
scaled <- map
scaled$codes <- map$codes * 1000
identical(map_patterns(scaled, patterns$x)$unit, map_patterns(map, patterns$x)$unit)
# a grid whose distances were edited is refused
damaged <- map
damaged$grid$distances[1, 2] <- 5
try(map_patterns(damaged, patterns$x))
}
