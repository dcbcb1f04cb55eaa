\name{example_patterns}
\alias{example_patterns}
\title{Example patterns: groups of peaks that shift within a group}
\description{
Four groups (A to D) of patterns with two peaks each, at positions of their own. Every member of
a group shifts both of its peaks by the same random number of positions, up to \code{shift}, and
varies their heights a little, over a faint noise floor. Compared position by position, members
of a group differ; within a WCC window of a few positions they are alike.
}
\usage{
example_patterns(per_group = 40, npoints = 100, shift = 3, seed = NULL)
}
\arguments{
\item{per_group}{patterns per group.}
\item{npoints}{the pattern length, at least 100.}
\item{shift}{the largest shift of a member's peaks, from 0 to 15 positions.}
\item{seed}{if not \code{NULL}, \code{set.seed(seed)} is called first.}
}
\value{A list with \code{x}, a matrix with one pattern per row, and \code{group}, a factor.}
\examples{
patterns <- example_patterns(per_group = 5, seed = 1)
dim(patterns$x)
table(patterns$group)
matplot(t(patterns$x[patterns$group == "A", ]), type = "l", lty = 1, ylab = "value")
}
