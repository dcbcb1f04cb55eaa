\name{map_patterns}
\alias{map_patterns}
\title{Map patterns onto a trained map}
\description{
Finds, for every row of \code{newdata}, the unit whose code is most similar under the map's WCC
window, and that similarity.
}
\usage{
map_patterns(map, newdata, chunk_rows = NULL, cluster = NULL)
}
\arguments{
\item{map}{a map from \code{\link{train_map}} or \code{\link{train_xyf}} (for a supervised map,
its X codes).}
\item{newdata}{a numeric matrix with one pattern per row, as many columns as the codes.}
\item{chunk_rows}{the number of rows handed to the compiled code at once; by default as many as
fit below its limit of 2^31 values.}
\item{cluster}{\code{NULL}, or a cluster from \code{parallel::makeCluster} over whose workers
the chunks are spread; the workers load kelvara from the library this session loaded it from.
The result is identical to the serial one.}
}
\details{
A unit must have a similarity above 0 to win; a row with no such unit gets unit 0 and
similarity 0. Ties go to the lower unit number.
}
\value{A data frame with one row per row of \code{newdata}: \code{unit} (an integer) and
\code{similarity}.}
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
