\name{wcc}
\alias{wcc}
\alias{wcc_norms}
\title{WCC similarity between rows, and weighted norms of rows}
\description{
\code{wcc} gives the weighted cross-correlation similarity between every row of \code{x} and
every row of \code{y}; \code{wcc_norms} the weighted norm of every row, by which the similarity
divides the weighted cross-correlation sum.
}
\usage{
wcc(x, y = NULL, window, max_missing = 0.3)
wcc_norms(x, window, max_missing = 0.3)
}
\arguments{
\item{x}{a numeric matrix with one pattern per row, or one pattern as a vector; \code{NA} (or
\code{NaN}) marks a missing value (see "Missing values").}
\item{y}{a numeric matrix with as many columns as \code{x}; \code{NULL} compares \code{x} with itself.}
\item{window}{a window width (one whole number, for \code{\link{lag_weights}}) or a vector of
lag weights starting with 1; it may not be wider than the patterns.}
\item{max_missing}{the largest share of its positions a row may miss, from 0 to 1 (0.3 by
default; see "Missing values" in \code{\link{wcc}}). A row that misses more has \code{NA} similarities to every row (and an \code{NA} norm), and a message
names it; \code{max_missing = 1} takes every row that has a value.}
}
\details{
The similarity of x and y is S(x, y) / (A(x) A(y)), where S adds, for every lag k in the window,
the products of values k positions apart in both directions weighted by the lag's weight, and
A(x) = sqrt(S(x, x)) is the norm. Windows must be positive definite (see
\code{\link{lag_weights}}), so the similarity lies between -1 and 1; it is NaN when a norm is
0 (an all-zero row). The values are exactly those that the mapping and the trainers compute.
\code{wcc_norms} goes through the rows in chunks within the chunk memory budget (see
\code{\link{map_patterns}}), so it needs little memory beyond \code{x}.

The similarity is that of the values as given: it is not centred. Multiplying a row by a
positive number leaves every similarity of it unchanged, but adding a constant (an offset) or a
slowly varying curve (a baseline) to rows makes them alike: on the example data with an offset
and a sloping baseline of its own on every row, the similarities of rows of different groups
rose from 0.05--0.97 to 0.78--1.00 (window 20), and on raw NIR spectra of gasoline every pair
scores 0.984 to 1.000 (window 1). Subtract baselines and offsets before mapping; centring the
columns (\code{scale(x, scale = FALSE)}, with the training rows' means also for new rows) takes
away what all rows share, so that the similarities spread out (-0.96 to 0.99 on those spectra).
The vignette's section "Choosing the window and preparing the data" measures each step.

The sums come from the compiled code one row of \code{y} at a time over many rows of \code{x},
so \code{wcc} is fastest when \code{x} has the more rows. \code{\link{wcc_dist}} gives
1 - similarity as a \code{"dist"} object.
}
\section{Missing values}{
A row may miss values (\code{NA} or \code{NaN}; \code{Inf} is refused): a masked region of a
spectrum, a dead detector channel. Such a row is compared with another pattern on the positions
both have. Every position missing in either pattern is left out of both, at every lag: no
product that involves it enters the sum, while the other positions keep their places, so lags
are unchanged. Both norms are taken over what remains: the norm of the one pattern and of the
other with those positions left out. The similarity of x and y is thus S(x', y') / (A(x')
A(y')), where x' and y' are x and y with the positions missing in either set to 0; it still lies
between -1 and 1. A row missing every value (or whose values present are all 0) has no
similarity (\code{NaN}) and no unit.

The same rule maps rows onto a map (\code{\link{map_patterns}}, \code{predict},
\code{\link{map_quality}}: a row's unit is the one whose code, masked at the row's missing
positions, is most similar to it), and gives \code{\link{wcc_dist}} and
\code{\link{train_batch}}'s winners; \code{wcc_norms} gives the norm of the values present.
Pairs of complete rows keep the bits they have without missing values elsewhere. Rows that
miss the same positions are compared together, so rows that all lack the same channels cost
one extra set of code norms per chunk (\code{benchmarks/missing.R}: mapping 20000 rows took 0.28
s with two positions missing in every row and 0.35 s with 2 \% of the rows each missing its own,
against 0.17 s complete). On the example data, rows with 5
\% of their positions missing mapped to the unit of their complete row in 99 \% of cases
(scattered gaps) and 97--99 \% (one missing stretch), at windows 1, 5 and 20; with 20 \% missing,
90--99 \%, and nearly always to that unit or a grid neighbour of it.

A row compared on fewer positions scores higher, while it lands less often on its complete row's
unit: with one missing stretch per row (\code{benchmarks/missing_share.R}, 441 points, window
20) 95, 92 and 91 \% of the rows stayed on that unit at 10, 20 and 30 \% missing, and 87, 77 and
34 \% at 50, 70 and 90 \%. So \code{wcc}, \code{\link{wcc_dist}}, \code{\link{map_patterns}},
\code{predict} and \code{\link{map_quality}} take \code{max_missing}, 0.3 by default: rows
that miss more than that share of their positions get no similarity (\code{NA}) or no unit, and
a message names them. Mapped rows come with the number of positions they used.

Pairs with a missing value are summed many at a time: each lag's sums in both directions come
from rows cut for that lag, and both norms from the masked patterns, with the bits the compiled
code gives the masked pair, at about ten times the time of complete pairs (2000 rows of 100
points, window 5, each missing its own two positions). Rows of any scale are first brought into
range by a power of two, as complete rows are.

The online trainers (\code{\link{train_map}}, \code{\link{train_xyf}}) take complete rows
only; \code{\link{train_batch}} takes rows with missing values, and refuses a row that has no
value at all.
}
\value{
\code{wcc}: a matrix with \code{nrow(x)} rows and \code{nrow(y)} columns.
\code{wcc_norms}: a numeric vector with one norm per row.
}
\examples{
peak <- function(at) dnorm(1:40, at, 1.5)
x <- rbind(peak(10), peak(12), peak(30))
wcc(x, window = 1)      # shifted peaks barely overlap position by position
wcc(x, window = 6)      # within the window they are similar
wcc_norms(x, window = 6)
}
