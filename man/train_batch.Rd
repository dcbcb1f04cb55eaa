\name{train_batch}
\alias{train_batch}
\title{Train a WCC map in batch passes, optionally on a parallel cluster and on rows that stay on its workers}
\description{
Trains a self-organising map on the rows of \code{data} under the WCC similarity in batch
passes: each pass finds the winning unit of every row, then sets every code to the mean of the
rows, each row weighted by how near its winner lies to the unit on the grid. With \code{y} the
map is supervised, as \code{\link{train_xyf}} makes it. The rows can lie on the workers of a
\code{parallel} cluster, sent there from \code{data} or loaded there from shards; the map is
the same, bit for bit, for any cluster, any number of workers, any shards and any chunk size,
and without a cluster.
}
\usage{
train_batch(data, grid, window, passes = 30, radius = NULL, codes = NULL,
            cluster = NULL, chunk_rows = NULL, progress = FALSE, y = NULL,
            xweight = 0.5, ycodes = NULL, ydistance = NULL,
            init = c("random", "linear"), max_missing = 0.3)
}
\arguments{
\item{data}{a numeric matrix with one pattern per row; or shards: a character vector of file
names, each an \code{.rds} file holding such a matrix (as \code{saveRDS} writes it), or a list
of such file names and of functions without arguments that return such a matrix. The rows are
those of the shards in order; all shards have the same columns. Rows may miss values
(\code{NA} or \code{NaN}), in a matrix or in shards, with or without \code{y}: each pass finds a
row's winner by the similarity over the positions it has (see "Missing values" in
\code{\link{wcc}}), and every value of a code is the weighted mean of the values present at
that position (a position that no row near the unit has keeps its value). The change trace
counts only the values present. First codes drawn at random are complete rows while there are
as many distinct complete rows as units (the same rows as when the others are left out); when
there are fewer (spectra whose edges are all missing), they are drawn from every distinct row,
and each gap of a row so drawn is filled from the row itself: inside the row, the straight line
between the nearest values on either side; before its first or after its last value (a missing
edge), that value. The fill draws no random number, so the seed fixes it with the draw.
\code{init = "linear"} takes each missing value as its column's mean. Other values must be
finite.

A shard function runs on a worker, in the worker's global environment: variables and functions
it reads from the caller's global environment are not there (clusterExport them, or make them
part of the function's environment, e.g. with \code{local()}). Before the shards are sent, the
names each function reads from the caller's global environment are found (the names its body
uses, other than its arguments and its own assignments, that resolve there rather than in its
enclosing environments, attached packages or base); when such a function fails on a worker, the
error names those the worker does not have.}
\item{grid}{the map's grid, from \code{\link{map_grid}} (or a list with \code{xdim}, \code{ydim}, \code{topo} and \code{toroidal}, converted as \code{?map_grid} says).}
\item{window}{a window width or a vector of lag weights (see \code{\link{lag_weights}}); at
most the pattern length. It has no default, since it depends on the data: about two to three
times the largest shift of a feature, in positions, that should still count as alike (see
"Choosing the window" in \code{\link{lag_weights}}).}
\item{passes}{the number of passes; each pass uses every row once. Without \code{y}, the
first half of them (16 of the default 30; all but the last 14 from 28 on) order the map and the
rest sharpen and settle it (Details).}
\item{radius}{the neighbourhood radius of the first pass, in grid units. It falls linearly to
1.05 (the winner's nearest neighbours) at the last pass of the fall (without \code{y}, half of
the passes; with \code{y}, all but the final sixth of them); a radius below 1.05 stays as it is
(and bounds the settling passes too).
The default is two thirds of the largest unit distance of the grid, and at least 2.}
\item{codes}{the first codes, a matrix with one row per unit; by default distinct rows of
the data drawn at random with R's random-number generator, as \code{\link{train_map}} draws
them (with \code{y}, rows distinct in X and Y together).}
\item{cluster}{\code{NULL}, or a cluster from \code{parallel::makeCluster} (PSOCK on one
machine or several, or FORK) whose workers hold the rows and do the passes' work. With rows
sent from \code{data}, a run uses only as many workers as get at least \eqn{2^{27}}{2^27}
multiply-adds' time of each pass's work each (a chunk's search, milliseconds or tens of them): a row costs
its winner search, about \code{ncodes * npoints} multiply-adds (\code{ncodes * npoints * (2 *
width - 1)} without the filtered search, at width 1 or on more than 8192 points), plus about
192 per value for the pass's sums in R; a run with less work than that in all goes without the
cluster, since a worker's messages would cost more than its share of the work saves, and so
does a run that would use one worker of a larger cluster, which would do the caller's whole work
and add the messages (on a 10 x 10 map, rows of 1000 points: a cluster is used from about 920
rows at width 1 and 600 at width 20; a cluster of one node from half as many).
With shards, every worker given loads its shards and works.}
\item{chunk_rows}{the number of rows in one chunk that a worker keeps; by default at most 2 MB
of rows. Their winner searches go in pieces small enough that one takes a fraction of a
second.}
\item{progress}{whether to show the progress on the console, in the style of
\code{\link{train_map}}: "batch phase, 30 passes: ", a mark as each pass starts (0\%, dots,
20\%, ...), then "batch phase: 100\%, done".}
\item{y}{\code{NULL} for an unsupervised map; else the Y of a supervised map, one value or row
per row of the data, of any kind \code{\link{train_xyf}} takes (a factor or character vector
of classes, a numeric vector, matrix or data frame, a logical vector or matrix). A row whose Y
is \code{NA} (an \code{NA} class, or \code{NA} in any column) is unlabelled: it takes part
through its pattern alone, finding its winner by the X distance alone and counting in the sums
of the X codes, while its Y counts in none of the Y codes' sums or counts, nor in the Y change
trace (which is divided by the number of labelled rows). A unit whose neighbourhood holds no
labelled row keeps its Y code. A first code drawn from an unlabelled row takes the labelled
rows' mean Y (for classes, their shares); \code{init = "linear"} fits Y on the labelled rows.
At least one row must be labelled. \code{\link{train_xyf}} refuses \code{NA} in \code{y}.}
\item{xweight}{for a supervised map, the weight of the X distance in the fused distance, from 0
to 1.}
\item{ycodes}{for a supervised map, the first Y codes, given together with \code{codes}, as
\code{\link{train_xyf}} takes them.}
\item{ydistance}{for a supervised map, \code{"euclidean"} or \code{"mismatch"}; by default as
in \code{\link{train_xyf}}.}
\item{init}{how the first codes are made when \code{codes} is not given: \code{"random"} (the
default) takes distinct rows drawn with R's random-number generator; \code{"linear"} spreads the
codes over the plane of the rows' first two principal directions, the grid's longer side along
the first, from the rows' mean out to two standard deviations along each direction at the grid's
edges (with \code{y}, the Y codes too). It needs the rows on the caller's side, so it is refused
with shards. The linear start draws no random number, so a batch map trained from it is the
same, bit for bit, under every seed (for online maps, \code{benchmarks/init.R}: on the example
data, a group's place differs by 0.8 grid units between two seeds' 6 x 5 maps, against 2.3
from random rows; after two passes of one phase the topographic error is 0.08 against 0.18).
After the default training the maps fit their rows alike (mean similarity 0.990 both), with a
topographic error of 0.030 from the linear start against 0.019 from random rows.}
\item{max_missing}{the largest share of its positions a row may miss (NA or NaN) and still
train the map, from 0 to 1, as in \code{\link{map_patterns}} and the other functions that take
rows. A row that misses more is left out of the training: a message names it, it wins no unit
in any pass (it adds to no code, count or trace) and its unit and similarity in the map are
\code{NA}, as \code{map_patterns} gives it. Left out rather than refused, so that a few mostly
empty rows do not stop a run (with shards, they are found by the workers that load them); if no
row is within the limit, the call fails. \code{max_missing = 1} takes every row that has a
value.}
}
\details{
A pass finds each row's winner with the library's assignment (\code{wccassign}): the unit of
highest WCC similarity. Each code becomes the weighted mean of the rows won by the units within
the pass's threshold of it: weight 1 for the rows the unit wins itself, and for a unit at grid
distance d > 0 within the threshold, a weight that falls with d. Without \code{y}:
\itemize{
\item the fall: the threshold falls linearly from \code{radius} at the first pass to 1.05 at
the last of the first half of the passes (16 of 30; with one pass it is 1.05), with Gaussian
weights exp(-d^2 / (2 t^2)) at threshold t;
\item the settling rounds, the other passes (14 of 30): up to four rounds of passes at
threshold 0, in which each code follows the rows its unit wins alone (4 passes in the first
round, 2 in the others), and one settling pass at threshold 1.05 with the nearest neighbours'
weights at 1/4 of the fall's (3/8 in the last round). The passes alone sharpen the map's groups;
the settling pass after each joins the units of a group that they leave apart, and so keeps the
map's order. (A threshold falling to 0 would end in passes alone only, which keep no order.)
}
On related phases shifted by up to 8 and 15 positions (\file{docs/training.md},
\code{benchmarks/batch_schedule.R}) that holds groups 0.07-0.11 more purely than a threshold
falling to 1.05 over every pass at weights 1 / (1 + d), at a topographic error of 0.01-0.03; as
purely as a threshold falling to 0 over every pass on one setting of that data, and 0.002-0.015
less purely on the other, at a fraction of its topographic error (0.05-0.09).
With \code{y}, a supervised map: a unit at distance d counts a row with weight 1 / (1 + d), the
share by which the online trainer moves it, and the threshold falls to 1.05 over all but the
last sixth of the passes (25 of 30), which run at threshold 0, each code following the rows
its unit wins alone; on related phases that brought the held-out accuracy of the map's Y codes
within 0.015 of \code{train_xyf}'s (from 0.07-0.13 below), at the cost of an order that a
supervised map does not rely on.
A unit that no row reaches in a pass keeps its code from the pass before. A row that resembles
no code (similarity of at most 0 to every one) takes no part in that pass.

With \code{y}, a pass finds each row's winner as the XY-fused trainers of
\code{\link{train_xyf}} do: X distances 1 - similarity and Y distances (Euclidean, or the
share of mismatched classes), each divided by its largest value over the units, fused as
\code{xweight} * X + (1 - \code{xweight}) * Y, the first smallest winning. X and Y codes move
alike, as weighted means of the rows' X and Y. The map is a supervised map (class
\code{"kelvara_xyf"}): \code{\link{predict}} works as for \code{\link{train_xyf}}'s maps, and
each training row's unit is, as there, its unit of highest X similarity.

The sums of the rows per winning unit are exact until they are rounded at the end: every value is
cut into parts on a few fixed levels (set by the largest and smallest magnitudes of the data
and the number of rows), and the parts of each level add up without rounding in any order and
grouping. So every worker adds up its own rows per unit, the caller adds the workers' level
sums exactly and only then rounds them (adding the levels with the rounding error of each
addition kept and added last, within about an ulp of the exact sum), and the result does not
depend on how the rows are shared out. Each
code's weighted sum over the winners then runs in unit order. The levels span the data's
magnitudes, so rows of very small or very large values (1e-160, 1e200) are summed exactly too;
values near the largest double leave no room for the levels and are refused (from about
4e301 for a million rows, 7e305 for a few dozen). Such rows are searched for their winners brought into range by a power of two, as
\code{\link{map_patterns}} searches them.

The change trace of a pass is formed on the workers in the same call: each row's squared
differences to its winning code, over the positions the row has, added per row, then summed
over the rows exactly as the level sums are, so it too is the same for any partition. The
differences are taken first (not expanded into squares and products, which would cancel for
rows far from 0), of the rows and codes times the power of two that brings their largest
magnitude near 1, so that no square overflows or vanishes; a row's sum of squares is the
library's norm of its differences at lag 0 alone, squared.

With a cluster, every worker keeps its share of the rows from the start until the run ends; a
pass sends only the codes out, and only per-unit sums come back: those of the units that the
worker's rows won, on the levels their values reach (a level that few values reach as its
values other than 0 and their places). When every worker runs on the caller's machine and sees
a folder of the caller's \code{tempdir()}, the run goes through files there (the folder goes
when the run ends): the caller writes each pass's codes once, the workers read them and write
their sums at the same time, and the caller reads and adds them one worker at a time; rows
sent from \code{data} go as files too, written one piece at a time (a round of pieces, one per
worker, holds 2 MB per worker, but at least 8 MB and at most a quarter of the data); and the arguments and answers of the
other calls go as files when they are longer than a few kilobytes (the final mapping's codes,
the rows' norms), which took half to a third of the time they took through the connections.
Otherwise everything goes through the workers' connections: the sums a few workers at a time,
and the rows in rounds of a 2 MB piece to every worker (a round at most a quarter of the data,
or 8 MB). Either way the caller holds the data plus about a round of rows
and a few workers' sums, and collects its garbage whenever it adds up to 8 MB while the rows
go out, and over the passes to 32 MB or a few arrays of the size of the codes. With shards, each worker loads a contiguous run of them
(\code{parallel::splitIndices}), so the caller never holds the rows: only arrays of the size of
the codes, that garbage, and the rows' norms and the map's units and similarities, one value
per row. A file name is read on the worker's own machine. Without a cluster the caller is the
one worker and also keeps the rows once more, in the order the library reads them.

The rows go to the workers once. Through files they go in the machine's own byte order; through
connections, in R's serialisation, where \code{parallel::makeCluster(n, useXDR = FALSE)} makes
PSOCK workers that take doubles in the machine's own byte order rather than XDR's (big-endian)
form, so that neither side converts every value sent. That suits workers on machines of the
same byte order as the caller (x86-64 and 64-bit ARM are both little-endian), and the map is
the same either way. On one machine shared with other work, 160 MB of rows reached 15 workers
through their connections in 0.23-0.38 s with \code{useXDR = FALSE} against 0.28-0.50 s with
XDR, and through files in 0.19-0.33 s (\file{benchmarks/batch_cluster.R}, two runs).

When a worker is lost, the call fails with an error that names \code{cluster}; the other
workers' answers to that call are then unread, so the cluster cannot be used any more and
must be stopped. A user interrupt stops the run: between passes the workers' rows are removed
and the cluster stays usable; an interrupt that comes while the workers compute leaves their
answers unread, and a warning says that the cluster cannot be used any more. A failed or
interrupted run puts back R's random-number state as it was before the call.
}
\value{
A map, a list of class \code{"kelvara_map"} as \code{\link{train_map}} returns (with
\code{y}, of class \code{"kelvara_xyf"} as \code{\link{train_xyf}} returns), whose
\code{training} is a data frame with one row (phase \code{"batch"}, the passes and the
radius; no learning rates) and whose \code{changes} are, per pass, the root of the summed
squared distances of the rows to their winning codes (over the positions each row has) over
the pattern length, divided by the number of rows that took part (with \code{y}, a second
column for Y). A batch map also keeps \code{pass_similarity}: per pass, the mean WCC similarity
of the rows that won a unit to their winning codes (with \code{y}, to the X codes of their fused
winners), summed exactly on the workers as the trace is, so it too is the same for any
partition. \code{plot(map, "changes")} draws it beside the change trace.
}
\seealso{\code{\link{train_map}} for online training, \code{\link{map_patterns}},
\code{\link{map_quality}}.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
grid <- map_grid(4, 3, "hexagonal")
map <- train_batch(patterns$x, grid, window = 20, passes = 10)
table(unit = map$units, group = patterns$group)
# supervised: classes as Y, predicted for new rows
supervised <- train_batch(patterns$x, grid, window = 20, passes = 10, y = patterns$group)
table(predict(supervised, patterns$x, type = "response"), patterns$group)
\donttest{
cluster <- parallel::makeCluster(2)
set.seed(1)
on_two <- train_batch(patterns$x, grid, window = 20, passes = 10, cluster = cluster)
set.seed(1)
identical(on_two, train_batch(patterns$x, grid, window = 20, passes = 10))
# rows the workers load themselves, here from two files
files <- file.path(tempdir(), c("first.rds", "second.rds"))
saveRDS(patterns$x[1:30, ], files[1])
saveRDS(patterns$x[31:60, ], files[2])
set.seed(1)
from_files <- train_batch(files, grid, window = 20, passes = 10, cluster = cluster)
parallel::stopCluster(cluster)
identical(from_files$codes, on_two$codes)
}
}
