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
\value{A numeric vector of length \code{width}.}
\examples{
lag_weights(4)          # 1 0.75 0.5 0.25
lag_weights(1)          # 1: no lags
}
