# train_batch: batch training of an unsupervised map, its pass arithmetic and its workers' shares.

# Batch training of an unsupervised WCC map. Each pass finds the winning code of every row with
# the library's assignment (wccassign), then sets every code to the mean of the rows weighted by
# how near their winners lie to its unit on the grid. The winners may be found on the workers of
# a parallel cluster, each keeping its share of the rows for the whole run; the sums are formed
# on the caller's side, in row order, so the map's bits do not depend on the cluster, the number
# of its workers or the chunk size.

# Appends one chunk of rows (a matrix, one row per pattern) to the run's share, as the library
# reads it, one pattern after another, with the rows' norms and sums of squares.
keep_chunk <- function(rows, run, weights, width) {
  share <- if (exists(run, envir = kept_shares, inherits = FALSE)) get(run, envir = kept_shares)
           else list(chunks = list(), norms = list(), squares = list(), weights = weights, width = width)
  k <- length(share$chunks) + 1L
  share$chunks[[k]] <- as.double(t(rows))
  share$norms[[k]] <- c_norms(rows, weights, width)
  share$squares[[k]] <- row_squares(rows)
  assign(run, share, envir = kept_shares)
  nrow(rows)
}

share_norms <- function(run) {
  share <- get(run, envir = kept_shares)
  list(norms = unlist(share$norms), squares = unlist(share$squares))
}

# The winner of every row of the share (0 where no similarity is above 0), and with
# 'similarity' also the best similarities.
share_winners <- function(run, codes, code_norms, similarity = FALSE) {
  share <- get(run, envir = kept_shares)
  npoints <- ncol(codes)
  found <- lapply(seq_along(share$chunks), function(k) {
    c_assign(share$chunks[[k]], share$norms[[k]], codes, code_norms, share$weights, share$width,
             npoints)
  })
  units <- unlist(lapply(found, `[[`, "unit"))
  if (!similarity) return(units)
  list(unit = units, similarity = unlist(lapply(found, `[[`, "similarity")))
}

# Sends every worker its share of the rows, a contiguous run of them, a chunk at a time: in each
# round every worker that has rows left gets its next chunk and computes their norms while the
# others receive theirs. The caller never holds more than one chunk per worker besides the data.
# Returns the norms and the sums of squares of all rows, in row order.
send_shares <- function(workers, data, lags, chunk_rows) {
  nrows <- nrow(data)
  nodes <- workers$nodes
  shares <- if (is.null(nodes)) list(seq_len(nrows)) else parallel::splitIndices(nrows, length(nodes))
  chunks <- lapply(shares, function(rows) lapply(row_chunks(length(rows), chunk_rows), function(k) rows[k]))
  for (round in seq_len(max(lengths(chunks)))) {
    active <- which(lengths(chunks) >= round)
    each <- lapply(active, function(k) data[chunks[[k]][[round]], , drop = FALSE])
    call_batch_workers(workers, nodes[active], "receiving its rows", "keep_chunk",
                       workers$run, lags$weights, lags$width, each = each)
  }
  found <- call_batch_workers(workers, nodes, "passing the norms of its rows", "share_norms",
                              workers$run)
  list(norms = unlist(lapply(found, `[[`, "norms")), squares = unlist(lapply(found, `[[`, "squares")))
}

batch_winners <- function(workers, codes, code_norms, nrows, doing, similarity = FALSE) {
  answers <- call_batch_workers(workers, workers$nodes, doing, "share_winners", workers$run,
                                codes, code_norms, similarity)
  found <- if (similarity) list(unit = unlist(lapply(answers, `[[`, "unit")),
                                similarity = unlist(lapply(answers, `[[`, "similarity")))
           else list(unit = unlist(answers))
  if (!is.integer(found$unit) || length(found$unit) != nrows) {
    argument_error("cluster", "gave %d winners for %d rows while %s; do its workers run this version of kelvara?",
                   length(found$unit), nrows, doing)
  }
  found
}

# The neighbourhood of each pass: units within the threshold of a row's winner count it, with
# weight 1 / (1 + d) at grid distance d, as the online trainer moves them. The threshold falls
# linearly from 'radius' at the first pass to just above 1 at the last (the online trainer's
# convergence radius), so the last passes still pull each code towards its neighbours' rows and
# the map keeps its order; a threshold falling to 0 ends in k-means steps, which keep none
# (benchmarks/schedules.R). A radius below that end stays as it is throughout.
batch_thresholds <- function(passes, radius) {
  last <- min(radius, convergence_radius)
  if (passes == 1L) return(last)
  last + (radius - last) * (passes - seq_len(passes)) / (passes - 1)
}

neighbourhood_weights <- function(distances, threshold) {
  ifelse(distances <= threshold, 1 / (1 + distances), 0)
}

# Per-unit sums of the rows each unit wins, in row order (rowsum adds each row to its group's
# running double sum, one after another), and the row counts; rows without a winner are left out.
winner_sums <- function(data, winners, ncodes) {
  sums <- matrix(0, ncodes, ncol(data))
  by_winner <- rowsum(data, winners, reorder = TRUE)
  units <- as.integer(rownames(by_winner))
  won <- units > 0L
  sums[units[won], ] <- by_winner[won, , drop = FALSE]
  list(sums = sums, counts = tabulate(winners, nbins = ncodes))
}

# Every code as the weighted mean of the rows; the sums over winners run in unit order, with
# each product rounded before it is added. Only the units within a winner's neighbourhood take
# its terms: the others would add a zero, which leaves a finite sum as it is. A unit that no row
# reaches keeps its code.
batch_codes <- function(codes, won, weights) {
  ncodes <- nrow(codes)
  numerator <- matrix(0, ncodes, ncol(codes))
  denominator <- numeric(ncodes)
  for (w in which(won$counts > 0L)) {
    near <- which(weights[w, ] > 0)
    h <- weights[w, near]
    numerator[near, ] <- numerator[near, , drop = FALSE] + h * rep(won$sums[w, ], each = length(near))
    denominator[near] <- denominator[near] + h * won$counts[w]
  }
  reached <- denominator > 0
  codes[reached, ] <- numerator[reached, , drop = FALSE] / denominator[reached]
  codes
}

# How far the rows lay from their winning codes in a pass, as the online trainer's trace: the
# root of the squared distances summed over the rows and divided by the pattern length, divided
# by the number of rows. It is formed from the per-unit sums: sum |x|^2 - 2 c.S + n |c|^2.
batch_change <- function(row_squares, winners, codes, won) {
  total <- sum(row_squares[winners > 0L])
  for (w in which(won$counts > 0L)) {
    total <- total - 2 * sum(codes[w, ] * won$sums[w, ]) + won$counts[w] * sum(codes[w, ]^2)
  }
  sqrt(max(total, 0) / ncol(codes)) / length(winners)
}

# The sum of squares of every row, added one column at a time: each row's sum is the same
# whichever chunk of rows it comes in.
row_squares <- function(data) {
  squares <- numeric(nrow(data))
  for (m in seq_len(ncol(data))) squares <- squares + data[, m] * data[, m]
  squares
}

# The caller's random-number state, to put back when a run fails.
saved_seed <- function() {
  if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) get(".Random.seed", envir = globalenv())
}

restore_seed <- function(seed) {
  if (is.null(seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
  } else {
    assign(".Random.seed", seed, envir = globalenv())
  }
}

train_batch <- function(data, grid, window, passes = 30, radius = NULL, codes = NULL,
                        cluster = NULL, chunk_rows = NULL, progress = FALSE) {
  data <- check_patterns(data, "data")
  grid <- check_grid(grid)
  npoints <- ncol(data)
  lags <- check_window(window, npoints)
  passes <- check_passes(passes)
  radius <- if (is.null(radius)) default_radius(grid) else check_number(radius, "radius", 0, Inf)
  nobj <- nrow(data)
  ncodes <- nrow(grid$coords)
  if (as.double(ncodes) * npoints > max_c_length) {
    argument_error("grid", "has too many units (%d) for patterns of %d points", ncodes, npoints)
  }
  if (!is.null(codes)) codes <- check_codes(codes, ncodes, npoints)
  cluster <- check_cluster(cluster)
  limit <- default_chunk_rows(npoints)
  chunk_rows <- if (is.null(chunk_rows)) default_batch_chunk_rows(npoints)
                else check_count(chunk_rows, "chunk_rows", 1, limit)
  progress <- check_progress(progress)

  seed <- saved_seed()
  finished <- FALSE
  on.exit(if (!finished) restore_seed(seed))
  workers <- batch_workers(cluster, nobj)
  load_batch_workers(workers)
  on.exit(drop_batch_shares(workers), add = TRUE)
  shares <- send_shares(workers, data, lags, chunk_rows)
  check_norms(shares$norms, "data")
  if (is.null(codes)) codes <- data[initial_rows(data, shares$norms, ncodes, "data"), , drop = FALSE]
  check_norms(c_norms(codes, lags$weights, lags$width), "codes")

  if (progress) {
    bar <- utils::txtProgressBar(min = 0, max = passes, style = 3)
    on.exit(close(bar), add = TRUE)
  }
  thresholds <- batch_thresholds(passes, radius)
  changes <- numeric(passes)
  for (pass in seq_len(passes)) {
    code_norms <- c_norms(codes, lags$weights, lags$width)
    winners <- batch_winners(workers, codes, code_norms, nobj,
                             sprintf("finding the winners of pass %d of %d", pass, passes))$unit
    won <- winner_sums(data, winners, ncodes)
    changes[pass] <- batch_change(shares$squares, winners, codes, won)
    codes <- batch_codes(codes, won, neighbourhood_weights(grid$distances, thresholds[pass]))
    if (progress) utils::setTxtProgressBar(bar, pass)
  }
  code_norms <- c_norms(codes, lags$weights, lags$width)
  fit <- batch_winners(workers, codes, code_norms, nobj, "mapping the rows onto the trained map",
                       similarity = TRUE)
  colnames(codes) <- colnames(data)
  rownames(codes) <- NULL
  fit <- no_unit(fit)
  map <- new_map(codes, grid, lags$weights, matrix(changes, ncol = 1L, dimnames = list(NULL, "x")),
                 fit, rownames(data),
                 data.frame(phase = "batch", passes = passes, rate_first = NA_real_,
                            rate_last = NA_real_, radius = radius))
  finished <- TRUE
  map
}
