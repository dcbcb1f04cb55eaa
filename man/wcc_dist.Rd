\name{wcc_dist}
\alias{wcc_dist}
\title{WCC distances between rows, as a dist object}
\description{
The WCC distance 1 - similarity between every two rows of \code{x}, as a \code{"dist"} object
that \code{hclust}, \code{cmdscale}, \code{as.matrix} and other functions taking a
\code{dist} use as they use one from \code{dist()}.
}
\usage{
wcc_dist(x, window, max_missing = 0.3)
}
\arguments{
\item{x}{a numeric matrix with one pattern per row; rows may miss values (\code{NA}), each pair
compared on the positions both have (see "Missing values" in \code{\link{wcc}}).}
\item{window}{a window width or a vector of lag weights starting with 1, as in \code{\link{wcc}}.}
\item{max_missing}{the largest share of its positions a row may miss, from 0 to 1 (0.3 by
default; see "Missing values" in \code{\link{wcc}}). A row that misses more has \code{NA} distances to every row, and a message
names it; \code{max_missing = 1} takes every row that has a value.}
}
\details{
The distance between rows i < j is \code{1 - wcc(x, window = window)[i, j]}, bit for bit. Beyond
lag 0 the similarity of i to j and of j to i can differ in their last bit (the two lagged sums of
a lag are added in the other order), so the distance uses the one with the earlier row first.
With positive definite lag weights the distances lie from 0 to 2; they are NaN for a row of norm 0.
}
\value{An object of class \code{"dist"} with attributes \code{Size}, \code{Labels} (the row
names of \code{x}), \code{Diag}, \code{Upper}, \code{method = "wcc"} and \code{call}.}
\seealso{\code{\link{wcc}}, \code{\link{cluster_units}}, \code{\link[stats]{hclust}}.}
\examples{
patterns <- example_patterns(per_group = 5, seed = 1)
d <- wcc_dist(patterns$x, window = 20)
tree <- hclust(d, method = "average")
table(cutree(tree, k = 4), patterns$group)
plot(cmdscale(d, k = 2), col = as.integer(patterns$group), pch = 19,
     xlab = "first coordinate", ylab = "second coordinate")
}
