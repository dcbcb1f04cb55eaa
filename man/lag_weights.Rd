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
\item{width}{the window width: the number of lags, lag 0 included (one whole number, at least 1).
Width 1 is the plain correlation, position by position.}
}
\details{
Every function with a \code{window} argument takes either a width, for these weights, or a
vector of the user's own lag weights that starts with 1 (the weight of lag 0) and has one
entry per lag. Weights that are not positive definite can make a pattern's norm NaN; the
training functions name such rows before they start.
}
\value{A numeric vector of length \code{width}.}
\examples{
lag_weights(4)          # 1 0.75 0.5 0.25
lag_weights(1)          # 1: no lags
}
