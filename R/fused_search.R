# The R twin of the library's fused winner search of a supervised map (src/training/xyfused.cpp,
# the XY-fused trainers' search): the same X and Y distances, scaled by rows and fused, and the
# same rule for the winner. A change to one is a change to both.

# The Y distance of every row of y to every Y code: Euclidean, the squares added in column order
# from 0; or the share of columns 2 ... npy on opposite sides of 0.5, over npy.
y_distances <- function(y, ycodes, distance) {
  npy <- ncol(y)
  result <- matrix(0, nrow(y), nrow(ycodes))
  for (k in seq_len(nrow(ycodes))) {
    total <- numeric(nrow(y))
    if (distance == "euclidean") {
      for (m in seq_len(npy)) {
        diff <- y[, m] - ycodes[k, m]
        total <- total + diff * diff
      }
      result[, k] <- sqrt(total)
    } else {
      for (m in seq_len(npy)[-1L]) total <- total + ((y[, m] > 0.5) != (ycodes[k, m] > 0.5))
      result[, k] <- total / npy
    }
  }
  result
}

# Each row's distances divided by their largest value over the codes (NaN passed over); a
# largest value below 1e-5, or none, divides by 1.
scaled_by_rows <- function(distances) {
  largest <- do.call(pmax, c(lapply(seq_len(ncol(distances)), function(k) distances[, k]), na.rm = TRUE))
  distances / ifelse(is.na(largest) | largest < 1e-5, 1, largest)
}

# The similarity of every row (a matrix) to every code of a target (mapping_target); rows that
# miss values (groups) against the codes with those positions left out, by the norms of what
# remains.
code_similarities <- function(rows, norms, groups, target) {
  similarity <- function(members, codes, code_norms) {
    cross_sums(rows[members, , drop = FALSE], codes, target$weights, target$width) /
      outer(norms[members], code_norms)
  }
  complete <- setdiff(seq_len(nrow(rows)), unlist(lapply(groups, `[[`, "rows")))
  result <- matrix(NA_real_, nrow(rows), nrow(target$codes))
  # a chunk may hold only rows that miss values
  if (length(complete)) result[complete, ] <- similarity(complete, target$codes, target$code_norms)
  for (group in groups) {
    masked <- without_positions(target$codes, group$positions)
    result[group$rows, ] <- similarity(group$rows, masked, row_norms(masked, target$weights, target$width))
  }
  result
}

# The scaled distances of every row to every code, as the library leaves them in xdists and
# ydists: X distances 1 - similarity and Y distances, each divided by its row's largest value.
fused_distances <- function(rows, norms, groups, y, target, fused) {
  scaled_distances(code_similarities(rows, norms, groups, target), y, fused)
}

# The same from the rows' similarities to every code (code_similarities).
scaled_distances <- function(similarities, y, fused) {
  list(x = scaled_by_rows(1 - similarities), y = scaled_by_rows(y_distances(y, fused$ycodes, fused$distance)))
}

# The code of smallest fused distance for every row: xweight * X + (1 - xweight) * Y of the
# scaled distances. The first strictly smallest below the largest double wins; NaN never does; a
# row that none wins has winner NA. Returns the winners (unit) and each row's WCC similarity to
# its winner's code (similarity, NA without a winner).
fused_winners <- function(rows, norms, groups, y, target, fused) {
  similarities <- code_similarities(rows, norms, groups, target)
  scaled <- scaled_distances(similarities, y, fused)
  distance <- x_alone_where_unlabelled(scaled$x * fused$xweight + (1 - fused$xweight) * scaled$y, scaled$x, y)
  best <- rep(.Machine$double.xmax, nrow(rows))
  winners <- rep(NA_integer_, nrow(rows))
  for (k in seq_len(ncol(distance))) {
    better <- which(distance[, k] < best)
    best[better] <- distance[better, k]
    winners[better] <- k
  }
  list(unit = winners, similarity = similarities[cbind(seq_along(winners), winners)])
}

# The fused distances with the rows that have no label (NA in their Y) at their X distances
# alone, by which they find their winners.
x_alone_where_unlabelled <- function(distance, xdist, y) {
  unlabelled <- unlabelled_rows(y)
  if (length(unlabelled)) distance[unlabelled, ] <- xdist[unlabelled, , drop = FALSE]
  distance
}
