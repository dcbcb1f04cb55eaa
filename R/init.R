# First codes for a training, chosen in one place for every trainer (first_codes): the codes
# given, rows drawn at random, or a linear start on the plane of the rows' first two principal
# directions, which draws no random number.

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

# Distinct rows of data for the first codes, drawn with R's RNG so that set.seed() fixes the run.
# Equal rows have equal norms, so only the rows whose norm comes more than once are compared
# (duplicated() on a whole matrix would copy it twice); 'extra' are columns (Y) that count too.
# Rows in 'exclude' (rows that miss values) are drawn only when the other distinct rows are
# fewer than the units: then every distinct row may be, except those in 'never' (rows left out
# of the training). x is the matrix, or a function that returns the rows at the row numbers
# given, for rows that lie on a cluster's workers.
initial_rows <- function(x, norms, ncodes, name, extra = NULL, exclude = integer(0), never = integer(0)) {
  shared <- which(duplicated(norms) | duplicated(norms, fromLast = TRUE))
  repeated <- logical(length(norms))
  compared <- if (is.function(x)) x(shared) else x[shared, , drop = FALSE]
  if (!is.null(extra)) compared <- cbind(compared, extra[shared, , drop = FALSE])
  repeated[shared] <- duplicated(compared)
  repeated[never] <- TRUE
  candidates <- which(!replace(repeated, exclude, TRUE))
  if (length(candidates) < ncodes) candidates <- which(!repeated)
  if (length(candidates) < ncodes) {
    argument_error(name, "has %d distinct rows, fewer than the %d units of 'grid'; pass 'codes', use init = \"linear\" or a smaller grid",
                   length(candidates), ncodes)
  }
  candidates[sample.int(length(candidates), ncodes)]
}

# Rows with their missing values filled from the row itself: inside a gap, the straight line
# between the nearest values on either side; before the first value or after the last (a
# spectrum's missing edges), that value. Spectra bridged so stay smooth and keep their own
# baseline, and a row's fill is the same whichever worker holds it, with no random number.
fill_gaps_along <- function(rows) {
  for (i in which(rowSums(is.na(rows)) > 0)) {
    present <- which(!is.na(rows[i, ]))
    gaps <- which(is.na(rows[i, ]))
    rows[i, gaps] <- if (length(present) == 1L) rows[i, present]
                     else stats::approx(present, rows[i, present], xout = gaps, rule = 2)$y
  }
  rows
}

# The first codes of a training run, chosen as every trainer chooses them: the linear start
# (init = "linear"), which needs the rows themselves (rows, NULL when they lie on the workers);
# the codes given, checked; or distinct rows drawn with R's RNG (initial_rows), read through
# rows_at(numbers), which returns the rows at those numbers wherever they lie (rows in 'exclude',
# which miss values, only when the others are too few, their gaps then filled along the
# pattern; rows in 'never', left out of the training, never). With Y (yb, as prepare_y gives it) the first Y codes follow: the linear start's, the
# drawn rows' Y (first_ycodes) or the Y codes given. Returns list(codes, ycodes), ycodes NULL
# without Y.
first_codes <- function(init, codes, grid, npoints, name, rows_at, norms, rows = NULL, yb = NULL,
                        ycodes = NULL, exclude = integer(0), never = integer(0)) {
  ncodes <- nrow(grid$coords)
  if (init == "linear") {
    if (is.null(rows)) {
      argument_error("init", "\"linear\" needs the rows on the caller's side; with shards, leave it out (random rows) or pass 'codes'")
    }
    return(linear_codes(rows, grid, y = yb$values))
  }
  if (!is.null(codes)) {
    return(list(codes = check_codes(codes, ncodes, npoints),
                ycodes = if (!is.null(yb)) given_ycodes(ycodes, ncodes, yb)))
  }
  first <- initial_rows(rows_at, norms, ncodes, name, extra = yb$values, exclude = exclude,
                        never = never)
  list(codes = fill_gaps_along(rows_at(first)), ycodes = if (!is.null(yb)) first_ycodes(yb$values, first))
}
