\name{train_batch}
\alias{train_batch}
\title{Train an unsupervised WCC map in batch passes, optionally on a parallel cluster}
\description{
Trains a self-organising map on the rows of \code{data} under the WCC similarity in batch
passes: each pass finds the winning unit of every row, then sets every code to the mean of the
rows, each row weighted by how near its winner lies to the unit on the grid. The winners can be
found on the workers of a \code{parallel} cluster; the map is the same, bit for bit, for any
cluster, any number of workers and any chunk size, and without a cluster.
}
\usage{
train_batch(data, grid, window, passes = 30, radius = NULL, codes = NULL,
            cluster = NULL, chunk_rows = NULL, progress = FALSE)
}
\arguments{
\item{data}{a numeric matrix with one pattern per row, finite values only.}
\item{grid}{the map's grid, from \code{\link{map_grid}}.}
\item{window}{a window width or a vector of lag weights (see \code{\link{lag_weights}}); at
most the pattern length.}
\item{passes}{the number of passes; each pass uses every row once. The default, 30, kept the
map's order better than 20 and was about as sharp as 50 (\code{benchmarks/schedules.R}).}
\item{radius}{the neighbourhood radius of the first pass, in grid units. It falls linearly to
1.05 (the winner's nearest neighbours) at the last pass; a radius below 1.05 stays as it is.
The default is two thirds of the largest unit distance of the grid, and at least 2.}
\item{codes}{the first codes, a matrix with one row per unit; by default distinct rows of
\code{data} drawn at random with R's random-number generator, as \code{\link{train_map}} draws
them.}
\item{cluster}{\code{NULL}, or a cluster from \code{parallel::makeCluster} (PSOCK on one
machine or several, or FORK) whose workers find the winners.}
\item{chunk_rows}{the number of rows in one call of the library (and in one message to a
worker while the rows are sent); by default about a million values' worth.}
\item{progress}{whether to show a progress bar, advanced once per pass.}
}
\details{
A pass finds each row's winner with the library's assignment (\code{wccassign}): the unit of
highest WCC similarity. A unit at grid distance d from a row's winner, with d at most the
pass's threshold, counts the row with weight 1 / (1 + d), the share by which the online trainer
moves it; the threshold falls linearly from \code{radius} at the first pass to 1.05 at the
last (with one pass it is 1.05), so the last passes still pull each code towards the rows of
its nearest neighbours, at half weight, and the map keeps its order. (A threshold falling to 0
would end in passes that set each code to the mean of its own rows alone, which keep no order.) A unit that no row reaches in
a pass keeps its code from the pass before. A row that resembles no code (similarity of at
most 0 to every one) takes no part in that pass.

With a cluster, every worker receives its share of the rows once, at the start, and keeps it
until the run ends; a pass sends only the codes and their norms out, and only the winners come
back. The sums of the rows per winner are formed on the caller's side, adding the rows in row
order, and each code's weighted sum over the winners in unit order, so the result does not
depend on how the rows were shared out. The caller holds the data once, plus arrays of the
size of the codes and of the winners; without a cluster the caller is the one worker and also
keeps the rows once more, in the order the library reads them.

When a worker is lost, the call fails with an error that names \code{cluster}; the other
workers' answers to that call are then unread, so the cluster cannot be used any more and
must be stopped. A user interrupt stops the run: between passes the workers' rows are removed
and the cluster stays usable; an interrupt that comes while the workers compute leaves their
answers unread, and a warning says that the cluster cannot be used any more. A failed or
interrupted run puts back R's random-number state as it was before the call.
}
\value{
A map, a list of class \code{"kelvara_map"} as \code{\link{train_map}} returns, whose
\code{training} is a data frame with one row (phase \code{"batch"}, the passes and the
radius; no learning rates) and whose \code{changes} are, per pass, the root of the summed
squared distances of the rows to their winning codes over the pattern length, divided by the
number of rows.
}
\seealso{\code{\link{train_map}} for online training, \code{\link{map_patterns}},
\code{\link{map_quality}}.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
grid <- map_grid(4, 3, "hexagonal")
map <- train_batch(patterns$x, grid, window = 20, passes = 10)
table(unit = map$units, group = patterns$group)
\donttest{
cluster <- parallel::makeCluster(2)
set.seed(1)
on_two <- train_batch(patterns$x, grid, window = 20, passes = 10, cluster = cluster)
parallel::stopCluster(cluster)
set.seed(1)
identical(on_two, train_batch(patterns$x, grid, window = 20, passes = 10))
}
}
