\name{map_patterns}
\alias{map_patterns}
\title{Map patterns onto a trained map}
\description{
Finds, for every row of \code{newdata}, the unit whose code is most similar under the map's WCC
window, and that similarity.
}
\usage{
map_patterns(map, newdata, chunk_rows = NULL, cluster = NULL, max_missing = 0.3)
}
\arguments{
\item{map}{a map from \code{\link{train_map}}, \code{\link{train_xyf}} or
\code{\link{train_batch}} (for a supervised map, its X codes).}
\item{newdata}{a numeric matrix with one pattern per row, as many columns as the codes. A row
may miss values (\code{NA}): it is compared with every code on the positions it has (see
"Missing values" in \code{\link{wcc}}).}
\item{chunk_rows}{the number of rows handed to the compiled code at once, at most as many as
make 2^31 values (the limit of \code{.C}). By default the chunk fits the chunk memory budget
(see Details) and is small enough that one call takes a fraction of a second.}
\item{cluster}{\code{NULL}, or a cluster from \code{parallel::makeCluster} over whose workers
the chunks are spread, one chunk per worker at a time; the workers load kelvara from the
library this session loaded it from. The result is identical to the serial one. Since every
row mapped is sent to a worker, the cluster is used only where the search pays for that: when
its work per value sent, about \code{ncodes} multiply-adds (\code{ncodes * (2 * width - 1)}
without the filtered search, at width 1 or on more than 8192 points), times the share
\code{1 - 1/workers} that the workers take, is at least 768 (so rows of 1000 points onto at
least 1024 codes, on 4 workers, at width 20), and only as many workers as get at least
\eqn{2^{27}}{2^27} multiply-adds each (a chunk's work); otherwise the rows are mapped here
alone, which is then the quicker. A worker that
dies (or a cluster that was stopped) is an error naming \code{cluster}; nothing partial is
returned, and the cluster cannot be used again (stop it and make a new one).}
\item{max_missing}{the largest share of its positions a row may miss, from 0 to 1 (0.3 by
default; see "Missing values" in \code{\link{wcc}}). A row that misses more gets unit \code{NA} and similarity \code{NA}, and a message
names it; \code{max_missing = 1} takes every row that has a value.}
}
\details{
A unit must have a similarity above 0 to win; a row with no such unit gets unit \code{NA} and
similarity \code{NA}, and so does a row whose weighted norm is 0 (an all-zero row), whose
similarity to every code is NaN. Ties go to the lower unit number.

Rows are checked as \code{\link{train_batch}} checks its rows: numbers, as many columns as the
codes, \code{NA} (or \code{NaN}) for a missing value and no \code{Inf} or \code{-Inf}. Rows of
any finite scale are mapped: a row whose weighted norm lies outside [2^-100, 2^100] is first
multiplied by a power of two that brings its largest value near 1. Products, sums and square
roots scale exactly by powers of two, and a similarity divides a sum by a product of two norms,
so this changes no similarity, nor any of its bits, wherever the unscaled sums would neither
overflow nor underflow: \code{x * 2^-1000} maps exactly as \code{x} does (barring values that
become subnormal), and \code{x * 1e-300} as \code{x} up to rounding. Rows inside that range go
to the compiled code unscaled. The map's codes are treated the same way.

Rows are cut from \code{newdata} one chunk at a time. A chunk takes at most the chunk memory
budget, \code{getOption("kelvara.chunk_memory")} bytes (64 MB when unset) over its four copies
(cut, transposed, the copy \code{.C} makes, and garbage of the chunk before, which is collected
as it goes), so mapping needs little more memory than \code{newdata} itself; set the option to
change it (at least 1 MB). An interrupt (Ctrl-C) stops mapping between chunks, within a
fraction of a second.
}
\value{A data frame with one row per row of \code{newdata}: \code{unit} (an integer) and
\code{similarity}; when some row of \code{newdata} misses values, also \code{positions}, the
number of positions each row was compared on (its values present).}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 10)
map <- train_map(patterns$x, map_grid(3, 3), window = 20, passes = 10)
head(map_patterns(map, patterns$x))
# in chunks of 7 rows, the same result
identical(map_patterns(map, patterns$x, chunk_rows = 7), map_patterns(map, patterns$x))
\donttest{
cluster <- parallel::makeCluster(2)
identical(map_patterns(map, patterns$x, cluster = cluster), map_patterns(map, patterns$x))
parallel::stopCluster(cluster)
}
}
