\name{kelvara-package}
\alias{kelvara-package}
\alias{kelvara}
\docType{package}
\title{Self-organising maps of ordered patterns under weighted cross-correlation}
\description{
kelvara groups ordered numeric patterns (spectra, diffraction-like profiles, time series) on
self-organising maps. The similarity of two patterns is their weighted cross-correlation (WCC):
besides the products of values at equal positions it adds the products of values up to a few
positions apart, weighted per lag (\code{\link{lag_weights}}), so patterns whose features are
shifted slightly are still found similar.

A matrix holds one pattern per row. \code{\link{map_grid}} makes the map's grid,
\code{\link{train_map}} trains an unsupervised map online, \code{\link{train_xyf}} a supervised
XY-fused one, and \code{\link{train_batch}} either kind in batch passes, serially or on a
\code{parallel} cluster, from a matrix or from shards the workers load, and from rows that miss
values; \code{\link{map_patterns}} maps new rows onto a trained map,
\code{\link[=predict.kelvara_xyf]{predict}} predicts from a supervised map (and from a property
of the training rows on an unsupervised one), \code{\link{map_quality}} measures a map on data,
\code{\link[=plot.kelvara_map]{plot}} draws it on its own grid and
\code{\link[=as.data.frame.kelvara_map]{as.data.frame}} gives its units as a data frame for other
graphics. \code{\link{wcc}} and \code{\link{wcc_norms}} give the similarity itself,
\code{\link{wcc_dist}} the distances as a \code{"dist"} object, and \code{\link{cluster_units}}
groups the units of a map into super-groups. \code{vignette("kelvara")} shows them at work.

Every result is reproducible bit for bit: the compiled code adds every sum in a fixed order and
never fuses a multiply-add, and training draws its random numbers from R's generator, so
\code{set.seed} fixes a whole run. The searches for the most similar code first rule out, by a
cheap similarity with a proven error bound, the codes that cannot win, and sum only the others
exactly: faster, with every winner and similarity unchanged. A trained map is a plain list: \code{saveRDS} and
\code{readRDS} keep it whole. Every function that takes a map or a grid first checks that its
fields have the types and sizes they had when it was made, so one damaged in a file or edited by
hand is refused with an error naming the field, never handed to the compiled code.
}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 10)
map <- train_map(patterns$x, map_grid(3, 3, "hexagonal"), window = 20, passes = 10)
table(unit = map$units, group = patterns$group)
}
\keyword{package}
