\name{train_map}
\alias{train_map}
\alias{print.kelvara_map}
\alias{summary.kelvara_map}
\alias{print.summary.kelvara_map}
\title{Train an unsupervised WCC map}
\description{
Trains a self-organising map on the rows of \code{data} under the WCC similarity, online: each
step draws one row at random, finds the unit whose code is most similar to it, and moves that
code and the codes of the units near it on the grid towards the row. By default the training
has four phases: an ordering phase with a wide neighbourhood, a convergence phase in which only
the winner and its nearest neighbours move, a sharpening phase in which the winner alone moves,
and a short settling phase in which its nearest neighbours move again, a little.
}
\usage{
train_map(data, grid, window, passes = NULL, rate = NULL, radius = NULL,
          codes = NULL, progress = FALSE, phases = 4,
          init = c("random", "linear"))
\method{print}{kelvara_map}(x, digits = 4, ...)
\method{summary}{kelvara_map}(object, ...)
\method{print}{summary.kelvara_map}(x, digits = 4, ...)
}
\arguments{
\item{data}{a numeric matrix with one pattern per row, finite values only. The online trainer
draws whole rows, so a row with a missing value (\code{NA}) is refused, naming the rows: train
such data with \code{\link{train_batch}}, or leave those rows out
(\code{data[complete.cases(data), ]}) and map them afterwards with \code{\link{map_patterns}},
which takes missing values.}

\item{grid}{the map's grid, from \code{\link{map_grid}} (or a list with \code{xdim}, \code{ydim}, \code{topo} and \code{toroidal}, converted as \code{?map_grid} says).}
\item{window}{a window width or a vector of lag weights (see \code{\link{lag_weights}}); at
most the pattern length. It has no default, since it depends on the data: about two to three
times the largest shift of a feature, in positions, that should still count as alike (see
"Choosing the window" in \code{\link{lag_weights}}).}
\item{passes}{the number of passes of each phase (not of the whole run); each pass makes
\code{nrow(data)} steps, and a phase has at most 1000000. One number sets the first phase (the
ordering phase, or the single phase) alone, so \code{passes = 100} trains 100 ordering passes and
then the other phases' default passes; \code{c(30, 60)} sets the first two, and
\code{c(settling = 20)} one by its name. \code{print(map)} shows the passes in all and those of
each phase. A phase left out takes its default,
from the rows per unit of the grid: about 200 steps per unit for the ordering and the
sharpening phase (at least 5 passes), 700 for the convergence phase and for a single phase (at
least 10), 140 for the settling phase (at least 5), and at most 100 passes each.}
\item{rate}{the learning rates of each phase: for one phase, the rate at its first pass and the
rate it moves towards, linearly over its passes (one or two numbers from 0 to 1). Like
\code{passes} and \code{radius} it takes one setting per phase; since a setting is a pair, the
settings of several phases come in a list, in the order of the phases, e.g. \code{list(c(0.05, 0.01), c(0.02, 0.001))}, or
named by phase, \code{list(settling = c(0.005, 0.001))}; or a numeric vector naming each rate by
its phase, \code{c(ordering = 0.1, convergence = 0.02)} (a name twice for a pair:
\code{c(convergence = 0.02, convergence = 0.001)}). One number sets the first phase's rate; an
unnamed vector of two or more numbers is refused when there are several phases, since it could
mean the first phase's pair or one rate per phase (with \code{phases = 1} it is the single
phase's pair). A unit at grid distance d from the winner
moves at rate / (d + 1). The default is 0.05 to 0.01 for the ordering (or single) phase, 0.1 to
0.001 for the convergence phase, 0.3 to 0.001 for the sharpening phase and 0.0025 to 0.001 for
the settling phase.}
\item{radius}{the neighbourhood radius of each phase at its first pass, in grid units, given as
\code{passes} is. The default of the ordering (or single) phase is two thirds of the largest
unit distance of the grid, and at least 2; that of the convergence and the settling phase 1.05
(the winner and its nearest neighbours), that of the sharpening phase 0.5 (the winner alone).}
\item{phases}{how many of the phases "ordering", "convergence", "sharpening" and "settling" to
run, in that order: 4 (the default) for all of them, 2 for the ordering and convergence phases
alone (the default of earlier versions, bit for bit), 3 without the settling phase; 1 for a
single phase, the trainer's schedule over all passes.}
\item{codes}{the first codes, a matrix with one row per unit; by default distinct rows of
\code{data} drawn at random with R's random-number generator.}
\item{init}{how the first codes are made when \code{codes} is not given: \code{"random"} (the
default) takes distinct rows drawn with R's random-number generator; \code{"linear"} spreads the
codes over the plane of the rows' first two principal directions, the grid's longer side along
the first, from the rows' mean out to two standard deviations along each direction at the grid's
edges. The linear start draws no random number, so it is the same under every seed, and maps
trained from it under different seeds lay their groups out in much the same places
(\code{benchmarks/init.R}: on the example data, a group's place differs by 0.8 grid units
between two seeds' 6 x 5 maps, against 2.3 from random rows; after two passes of one phase the
topographic error is 0.08 against 0.18). After the default training the maps fit their rows
alike (mean similarity 0.990 both), with a topographic error of 0.030 from the linear start
against 0.019 from random rows. The directions come from the cross-product of the smaller side
(the rows' when there are fewer rows than columns), and rows of any scale are decomposed brought
near 1 by a power of two. A unit that the start puts at the rows' mean (the middle unit of a grid
with an odd number of units along both sides, or a 1 x 1 grid) has a code of norm 0 when that
mean is 0: that is an error naming \code{init}.}
\item{progress}{whether to show the progress on the console: one line per phase, named with its
place and passes ("ordering phase 1 of 4, 60 passes: "), followed by the trainer's marks (0\%,
dots, 20\%, ... 80\%, dots), and a line that closes the phase at 100\% once it has finished
("ordering phase 1 of 4: 100\%, done"). \code{\link{train_xyf}} and \code{\link{train_batch}}
show theirs in the same style.}
\item{x, object}{a trained map (for \code{print} of a summary: the summary).}
\item{digits}{for \code{print}: the significant digits of the numbers shown.}
\item{...}{refused: \code{print} and \code{summary} name any other argument in an error.}
}
\details{
What moves, pass by pass: in pass i of a phase of n passes with radius r, every unit whose grid
distance from the winner is at most the threshold (r - 1)^(1 - i/n) + 1 moves (when r > 1.1).
The threshold starts at r and moves towards 2 over the phase: a wide radius shrinks to the
winner's two rings of neighbours, never below. With r from 1 to 1.1 it stays just above 1: the
winner and its nearest neighbours move, at half the winner's rate. With r below 1 only the
winner moves. This is why one phase never sharpens a map, and why the convergence phase, which
starts from the ordering phase's codes, uses r = 1.05. Even so the nearest neighbours move at
half the winner's rate, and the codes of neighbouring units stay averages of neighbouring groups:
the sharpening phase (r = 0.5) moves the winner alone, so that each code becomes its own rows',
and the settling phase (r = 1.05 at a few thousandths) brings the nearest neighbours back into
line, which keeps the map in order (its topographic error low). On hard data (related,
shifted phases; docs/training.md, \code{benchmarks/sharpness.R}) the four phases hold the
groups apart much better than the first two alone, at about 1.3 times their time.

Each phase is one call of the trainer; each starts from the codes of the one before, and all
draw from R's random-number generator in turn, so the same seed (\code{set.seed}) gives the same
map, bit for bit. A single phase (\code{phases = 1}) with the same passes, rate and radius is the
one call of earlier versions, bit for bit; their default radius was half the largest unit
distance (at least 2), their default 100 passes.

A long training can be interrupted (Ctrl-C, or SIGINT): the trainer notices it within a fraction
of a second and stops with R's interrupt, as a failed run stops, saving none of its draws back
into R's random state. Before training starts the
arguments are checked; rows whose weighted norm is 0, NaN or infinite (all-zero rows, lag weights
that are not positive definite, or values too large to square) are named in the error, since a
run that drew one would stop. One
training call takes fewer than 2^31 values and passes times rows below 2^31 steps.
}
\value{
A map, a list of class \code{"kelvara_map"}: \code{codes} (one row per unit),
\code{grid}, \code{weights} (the window's lag weights), \code{changes} (a
one-column matrix: per pass of every phase in turn, the root mean square distance of the drawn
rows to their winners, divided by the number of rows), \code{units} and \code{similarity} (the
winning unit and similarity of every training row, named by the row names of \code{data};
\code{NA} for a row that no unit resembles), \code{nobj} and \code{training}: a data
frame with one row per phase and the columns \code{phase} (\code{"single"}, \code{"ordering"},
\code{"convergence"}, \code{"sharpening"} or \code{"settling"}), \code{passes}, \code{rate_first}, \code{rate_last} and
\code{radius} (its first radius). \code{summary} adds the rows per unit and the mean similarity.
The code norms are not stored: they are derived from the codes whenever the map is used. See
\code{\link{kelvara_map}} for which fields may be edited.
}
\seealso{\code{\link{train_xyf}} for supervised maps, \code{\link{map_patterns}},
\code{\link{map_quality}}, \code{\link{plot.kelvara_map}}.}
\examples{
set.seed(1)
patterns <- example_patterns(per_group = 15)
map <- train_map(patterns$x, map_grid(4, 3, "hexagonal"), window = 20, passes = c(10, 20))
map
map$training
summary(map)
table(unit = map$units, group = patterns$group)
}
