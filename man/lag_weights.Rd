\name{lag_weights}
\alias{lag_weights}
\title{Triangular lag weights for a window width}
\description{
The weights of the lags 0 to \code{width - 1} that the WCC similarity uses: weight
\code{1 - k / width} at lag \code{k}, so lag 0 has weight 1 and the weights fall linearly to
\code{1 / width}.
}
\usage{
lag_weights(width)
}
\arguments{
\item{width}{the window width: the number of lags, lag 0 included (one whole number from 1 to
100000). Width 1 is the plain correlation, position by position.}
}
\details{
Every function with a \code{window} argument takes either a width, for these weights, or a
vector of the user's own lag weights that starts with 1 (the weight of lag 0) and has one
entry per lag, at most 100000 and at most the pattern length.

The similarity stays between -1 and 1, and every norm real, exactly when the lag weights make
the band matrix W of the pattern length (1 on the diagonal, \code{w[k + 1]} on the k-th
diagonals above and below) positive definite. Other weights can give NaN norms and
similarities outside [-1, 1], so they are refused, with an error naming \code{window} (or a
map's \code{weights}). Triangular weights always pass: their weight curve
1 + 2 sum(w[k + 1] cos(k t)) is a squared sum, never negative. Other weights pass at once when
their curve, sampled finely, stays clearly above 0 (then W is positive definite at every
length); otherwise W itself is factored (a banded Cholesky factorisation), since a curve that
dips below 0 can still leave W of a short pattern positive definite. For example
\code{c(1, 0.9, 0.9, 0.9)} is refused for patterns of 100 points and taken for patterns of 4.
}
\section{Choosing the window}{
Choose the width from the largest shift of a feature between two rows that should count as
alike, in positions (for a powder pattern, the largest shift in 2-theta divided by the step;
for a spectrum, in channels). Lag k counts with weight 1 - k / width, so a shift of half the
width still counts half: a width of two to three times the largest shift, and at least the
width of a feature, keeps the rows of one kind alike. Features of different kinds that lie
closer together than the window also start to look alike, so a window much wider than the
shifts blurs kinds apart. Measured on \code{example_patterns()} (peaks of standard deviation 2;
\code{benchmarks/preparation.R}), the lowest similarity of two rows of one group, against the
highest of two rows of different groups:

\tabular{lrrrr}{
  largest shift \tab window 1 \tab window 11 \tab window 21 \tab window 31 \cr
  3 positions \tab 0.12 / 0.85 \tab 0.57 / 0.95 \tab 0.79 / 0.98 \tab 0.87 / 0.98 \cr
  6 positions \tab 0.02 / 0.86 \tab 0.11 / 0.94 \tab 0.51 / 0.97 \tab 0.69 / 0.98 \cr
  10 positions \tab 0.02 / 0.85 \tab 0.04 / 0.94 \tab 0.19 / 0.97 \tab 0.47 / 0.98
}

With shifts of up to 10 positions the purity of a 6 x 5 map's units rose from 0.78 (window 1)
to 0.90 (window 21) and 0.92 (window 31). The similarity is not centred: a background that all
rows share (a baseline, an offset) makes every pair alike, whatever the window; see the
vignette's section "Choosing the window and preparing the data".
}
\value{A numeric vector of length \code{width}.}
\examples{
lag_weights(4)          # 1 0.75 0.5 0.25
lag_weights(1)          # 1: no lags
}
