# First codes for a training: rows drawn at random, or a linear start on the plane of the rows'
# first two principal directions, which draws no random number.

init_choices <- c("random", "linear")

# The first codes as a trainer takes them: NULL when 'codes' are given or the start is random
# (the trainer then draws rows, as it always has), else the linear start's codes (and Y codes).
check_init <- function(init, codes) {
  init <- match_choice(init, init_choices, "init")
  if (init == "linear" && !is.null(codes)) {
    argument_error("init", "must be left out when 'codes' are given: \"linear\" makes the first codes itself")
  }
  init
}

# Rows' principal directions are found from a cross-product matrix of the smaller side (the
# rows' when there are fewer rows than columns: the same directions from a smaller matrix) while
# that side has at most this many entries; beyond it by subspace iteration, which never forms one.
direct_side_limit <- 2000L

# The centre of the rows (their column means), their first k principal directions (unit columns,
# each turned so that its entry of largest magnitude is positive, which fixes the sign without any
# random number) and the standard deviation of the rows along each. Fewer directions come back
# when the rows span fewer.
principal_directions <- function(x, k = 2L) {
  nrows <- nrow(x)
  centre <- colMeans(x)
  k <- min(k, ncol(x), nrows - 1L)
  if (k < 1L) return(list(centre = centre, directions = matrix(0, ncol(x), 0L), sdev = double(0)))
  found <- if (ncol(x) <= direct_side_limit && ncol(x) <= nrows) {
    directions_by_columns(x, centre, k)
  } else if (nrows <= direct_side_limit) {
    directions_by_rows(x, centre, k)
  } else if (ncol(x) <= direct_side_limit) {
    directions_by_columns(x, centre, k)
  } else {
    directions_by_iteration(x, centre, k)
  }
  directions <- found$vectors
  for (j in seq_len(ncol(directions))) {
    if (directions[which.max(abs(directions[, j])), j] < 0) directions[, j] <- -directions[, j]
  }
  list(centre = centre, directions = directions,
       sdev = sqrt(pmax(found$values, 0) / max(1, nrows - 1L)))
}

# From the centred cross-product of the columns, X'X - n c c' (npoints x npoints).
directions_by_columns <- function(x, centre, k) {
  scatter <- crossprod(x) - nrow(x) * tcrossprod(centre)
  e <- eigen(scatter, symmetric = TRUE)
  list(vectors = e$vectors[, seq_len(k), drop = FALSE], values = e$values[seq_len(k)])
}

# From the centred cross-product of the rows (nrows x nrows): its eigenvectors u give the
# directions X_c'u, of length sqrt(eigenvalue).
directions_by_rows <- function(x, centre, k) {
  centred <- sweep(x, 2L, centre)
  e <- eigen(tcrossprod(centred), symmetric = TRUE)
  values <- e$values[seq_len(k)]
  vectors <- crossprod(centred, e$vectors[, seq_len(k), drop = FALSE])
  list(vectors = sweep(vectors, 2L, sqrt(colSums(vectors^2)), "/"), values = values)
}

# Subspace iteration on X_c'X_c with a few extra vectors, from fixed cosine columns; the
# centring is applied to the products, so no centred copy of the rows is made. A fixed number of
# products bounds the time on the largest data; where the third variance comes close to the
# second the plane found is near the principal one rather than on it, which a first map does not
# notice.
directions_by_iteration <- function(x, centre, k, iterations = 30L) {
  m <- k + 3L
  times <- function(v) x %*% v - rep(drop(crossprod(centre, v)), each = nrow(x))   # X_c v
  across <- function(w) crossprod(x, w) - outer(centre, colSums(w))                # X_c'w
  v <- cos(outer(seq_len(ncol(x)) - 0.5, seq_len(m)) * pi / ncol(x))
  for (i in seq_len(iterations)) v <- qr.Q(qr(across(times(v))))
  projected <- times(v)
  e <- eigen(crossprod(projected), symmetric = TRUE)
  list(vectors = (v %*% e$vectors)[, seq_len(k), drop = FALSE], values = e$values[seq_len(k)])
}

# Where each unit sits on the plane: the grid's coordinates centred, the longer side of the grid
# along the first direction, each side running from -1 to 1 (0 for a side one unit long).
plane_positions <- function(grid) {
  centred <- sweep(grid$coords, 2L, colMeans(grid$coords))
  reach <- apply(abs(centred), 2L, max)
  along <- if (reach[1L] >= reach[2L]) c(1L, 2L) else c(2L, 1L)
  positions <- centred[, along, drop = FALSE]
  reach <- reach[along]
  for (j in 1:2) positions[, j] <- if (reach[j] > 0) positions[, j] / reach[j] else 0
  unname(positions)
}

# How far the plane reaches along each direction, in standard deviations of the rows: the
# corner units sit at two standard deviations along both.
linear_reach <- 2

# The linear start: every unit's code is the rows' centre moved along the first two principal
# directions by its place on the grid. With y (a matrix, one row per row of x), the Y codes
# follow the same plane: the centre of Y plus its least-squares change per standard deviation
# along each direction, kept within Y's range (so indicator columns stay between 0 and 1).
linear_codes <- function(x, grid, y = NULL) {
  # missing values stand in as their column's mean, which moves no principal direction
  x <- column_means_for_missing(x)
  # rows of extreme scale are decomposed brought near 1 by one power of two, which scales the
  # centre, the directions' spread and so the codes by that power exactly; Y's fit is scale-free
  e <- linear_exponent(x)
  x <- times_power_of_two(x, e)
  pc <- principal_directions(x)
  ndirections <- ncol(pc$directions)
  offsets <- plane_positions(grid)[, seq_len(ndirections), drop = FALSE] * linear_reach
  steps <- sweep(offsets, 2L, pc$sdev, "*")
  codes <- rep(pc$centre, each = nrow(steps)) + steps %*% t(pc$directions)
  codes <- matrix(codes, nrow(steps), ncol(x))
  codes <- times_power_of_two(codes, -e)
  colnames(codes) <- colnames(x)
  check_linear_codes(codes)
  if (is.null(y)) return(list(codes = codes))
  list(codes = codes, ycodes = linear_ycodes(x, y, pc, offsets))
}

# The exponent of the power of two that brings the largest magnitude of x near 1, or 0 when it
# lies within [2^-128, 2^128], where the cross-products neither overflow nor lose rows to underflow.
linear_exponent <- function(x) {
  peak <- max(abs(x))
  if (peak == 0 || (peak >= 2^-128 && peak <= 2^128)) return(0)
  -floor(log2(peak))
}

# m times 2^e, in two steps (2^1074 is not a double); exact unless a value leaves the range.
times_power_of_two <- function(m, e) {
  if (e == 0) return(m)
  half <- e %/% 2
  (m * 2^half) * 2^(e - half)
}

# A unit the start puts at the rows' centre (the middle of the plane) takes the rows' mean; when
# that mean is 0 in every column, the code has norm 0 and resembles nothing.
check_linear_codes <- function(codes) {
  zero <- which(rowSums(codes != 0) == 0)
  if (length(zero)) {
    argument_error("init", "\"linear\" put unit(s) %s at the rows' mean, which is 0 in every column, and a code of norm 0 resembles no row; use init = \"random\" or pass 'codes'",
                   row_list(zero))
  }
  invisible(codes)
}

linear_ycodes <- function(x, y, pc, offsets) {
  # rows without a label (NA in y, which train_batch takes) tell nothing of Y
  labelled <- rowSums(is.na(y)) == 0
  if (!all(labelled)) {
    x <- x[labelled, , drop = FALSE]
    y <- y[labelled, , drop = FALSE]
  }
  ycentre <- colMeans(y)
  ycodes <- matrix(ycentre, nrow(offsets), ncol(y), byrow = TRUE)
  if (ncol(pc$directions)) {
    # scores in standard deviations along each direction, and Y's change per one of them
    scores <- (x %*% pc$directions - rep(drop(crossprod(pc$centre, pc$directions)), each = nrow(x)))
    scores <- sweep(scores, 2L, ifelse(pc$sdev > 0, pc$sdev, 1), "/")
    slopes <- qr.coef(qr(cbind(1, scores)), y)[-1L, , drop = FALSE]
    slopes[is.na(slopes)] <- 0
    ycodes <- ycodes + offsets %*% slopes
  }
  low <- apply(y, 2L, min)
  high <- apply(y, 2L, max)
  ycodes <- pmin(pmax(ycodes, rep(low, each = nrow(ycodes))), rep(high, each = nrow(ycodes)))
  ycodes <- matrix(ycodes, nrow(offsets), ncol(y))
  # class indicators (each row of Y one 1): the kept range may leave a row's shares adding up to
  # other than 1, so each row is brought back to shares
  if (all(rowSums(y) == 1)) ycodes <- ycodes / rowSums(ycodes)
  ycodes
}
