# train_batch: batch training of an unsupervised map, its pass arithmetic and its workers' shares.

# Batch training of an unsupervised WCC map. Each pass finds the winning code of every row with
# the library's assignment (wccassign), then sets every code to the mean of the rows weighted by
# how near their winners lie to its unit on the grid. The winners may be found on the workers of
# a parallel cluster, each keeping its share of the rows for the whole run; the sums are formed
# on the caller's side, in row order, so the map's bits do not depend on the cluster, the number
# of its workers or the chunk size.

# Appends one chunk of rows (a matrix, one row per pattern) to the run's share, as the library
# reads it, one pattern after another, with the rows' norms. Missing values are kept as 0 with
# the groups of rows that miss the same positions (missing.R), so norms are those of the values
# present. Rows of extreme scale are kept brought into range by a power of two (scale_rows), as
# mapping brings them.
keep_chunk <- function(rows, run, weights, width) {
  share <- if (exists(run, envir = kept_shares, inherits = FALSE)) get(run, envir = kept_shares)
           else list(chunks = list(), norms = list(), groups = list(), weights = weights, width = width)
  k <- length(share$chunks) + 1L
  share$groups[[k]] <- missing_groups(rows)
  rows <- scale_rows(zero_missing(rows))
  share$chunks[[k]] <- as.double(t(rows))
  share$norms[[k]] <- c_norms(rows, weights, width)
  assign(run, share, envir = kept_shares)
  nrow(rows)
}

share_norms <- function(run) unlist(get(run, envir = kept_shares)$norms)

# The winner of every row of the share (NA where no similarity is above 0), and with
# 'similarity' also the best similarities; against the codes as mapping sees them, transposed
# once for all chunks.
share_winners <- function(run, codes, code_norms, similarity = FALSE) {
  share <- get(run, envir = kept_shares)
  target <- mapping_target(list(codes = codes, code_norms = code_norms, weights = share$weights,
                                width = share$width))
  found <- lapply(seq_along(share$chunks), function(k) {
    chunk <- share$chunks[[k]]
    norms <- share$norms[[k]]
    groups <- share$groups[[k]]
    if (!length(groups)) return(assign_in_pieces(chunk, norms, target))
    # rows that miss values win by the similarity over the positions they have
    by_missing_group(length(norms), groups, function(members, positions) {
      assign_in_pieces(chunk[row_values(members, target$npoints)], norms[members],
                       masked_assignment_target(target$codes, target, positions))
    })
  })
  units <- unlist(lapply(found, `[[`, "unit"))
  if (!similarity) return(units)
  list(unit = units, similarity = unlist(lapply(found, `[[`, "similarity")))
}

# Sends every worker its share of the rows, a contiguous run of them, a chunk at a time: in each
# round every worker that has rows left gets its next chunk and computes their norms while the
# others receive theirs. The caller never holds more than one chunk per worker besides the data.
# Returns the norms of all rows, in row order.
send_shares <- function(workers, data, lags, chunk_rows) {
  nrows <- nrow(data)
  nodes <- workers$nodes
  shares <- if (is.null(nodes)) list(seq_len(nrows)) else parallel::splitIndices(nrows, length(nodes))
  chunks <- lapply(shares, function(rows) lapply(row_chunks(length(rows), chunk_rows), function(k) rows[k]))
  for (round in seq_len(max(lengths(chunks)))) {
    active <- which(lengths(chunks) >= round)
    each <- lapply(active, function(k) data[chunks[[k]][[round]], , drop = FALSE])
    call_workers(workers, nodes[active], "receiving its rows", "keep_chunk",
                       workers$run, lags$weights, lags$width, each = each)
  }
  found <- call_workers(workers, nodes, "passing the norms of its rows", "share_norms",
                              workers$run)
  unlist(found)
}

batch_winners <- function(workers, codes, code_norms, nrows, doing, similarity = FALSE) {
  answers <- call_workers(workers, workers$nodes, doing, "share_winners", workers$run,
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
# linearly from 'radius' at the first pass to 0 at the last, which takes each code as the mean
# of the rows it wins.
batch_thresholds <- function(passes, radius) {
  if (passes == 1L) return(0)
  radius * (passes - seq_len(passes)) / (passes - 1)
}

neighbourhood_weights <- function(distances, threshold) {
  ifelse(distances <= threshold, 1 / (1 + distances), 0)
}

# Per-unit sums of the rows each unit wins, in row order (rowsum adds each row to its group's
# running double sum, one after another), and the row counts; rows without a winner are left out.
# When rows miss values ('missing_rows'), the sums skip them, which adds exactly what adding 0
# would, and 'present' counts, per unit and position, the rows that have a value there.
winner_sums <- function(data, winners, ncodes, missing_rows = integer(0)) {
  sums <- matrix(0, ncodes, ncol(data))
  # rows without a winner (NA) are summed as group 0, which no unit takes
  grouped <- replace(winners, is.na(winners), 0L)
  by_winner <- rowsum(data, grouped, reorder = TRUE, na.rm = length(missing_rows) > 0L)
  units <- as.integer(rownames(by_winner))
  won <- units > 0L
  sums[units[won], ] <- by_winner[won, , drop = FALSE]
  counts <- tabulate(winners, nbins = ncodes)
  if (!length(missing_rows)) return(list(sums = sums, counts = counts))
  present <- matrix(as.double(counts), ncodes, ncol(data))
  gone <- rowsum(is.na(data[missing_rows, , drop = FALSE]) + 0, grouped[missing_rows], reorder = TRUE)
  units <- as.integer(rownames(gone))
  won <- units > 0L
  present[units[won], ] <- present[units[won], , drop = FALSE] - gone[won, , drop = FALSE]
  list(sums = sums, counts = counts, present = present)
}

# Every code as the weighted mean of the rows; the sums over winners run in unit order, with
# each product rounded before it is added. Only the units within a winner's neighbourhood take
# its terms: the others would add a zero, which leaves a finite sum as it is. A unit that no row
# reaches keeps its code. When rows miss values, each position has its own denominator (the
# weighted count of the rows that have a value there), so every value of a code is the weighted
# mean of the values present; a position that no reached row has keeps its value. Where every
# row has a value, that denominator is the same sum, in the same order, as the unit's.
batch_codes <- function(codes, won, weights) {
  ncodes <- nrow(codes)
  numerator <- matrix(0, ncodes, ncol(codes))
  by_position <- !is.null(won$present)
  denominator <- if (by_position) matrix(0, ncodes, ncol(codes)) else numeric(ncodes)
  for (w in which(won$counts > 0L)) {
    near <- which(weights[w, ] > 0)
    h <- weights[w, near]
    numerator[near, ] <- numerator[near, , drop = FALSE] + h * rep(won$sums[w, ], each = length(near))
    if (by_position) {
      denominator[near, ] <- denominator[near, , drop = FALSE] + h * rep(won$present[w, ], each = length(near))
    } else {
      denominator[near] <- denominator[near] + h * won$counts[w]
    }
  }
  reached <- denominator > 0
  if (by_position) {
    codes[reached] <- numerator[reached] / denominator[reached]
  } else {
    codes[reached, ] <- numerator[reached, , drop = FALSE] / denominator[reached]
  }
  codes
}

# How far the rows lay from their winning codes in a pass, as the online trainer's trace: the
# root of the squared distances summed over the rows and divided by the pattern length, divided
# by the number of rows. Each row's distance is formed from its differences to its code, one
# column at a time, so rows far from 0 lose nothing to cancellation; a position a row misses adds
# nothing. The rows are taken a chunk at a time, and each row's sum is the same whichever chunk it
# comes in.
batch_change <- function(data, winners, codes) {
  won <- which(!is.na(winners))
  squares <- lapply(row_chunks(length(won), rows_per_chunk(ncol(data))), function(k) {
    rows <- won[k]
    total <- numeric(length(rows))
    for (m in seq_len(ncol(data))) {
      difference <- data[rows, m] - codes[winners[rows], m]
      difference[is.na(difference)] <- 0
      total <- total + difference^2
    }
    total
  })
  sqrt(sum(unlist(squares)) / ncol(codes)) / length(winners)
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

train_batch <- function(data, grid, window, passes = 20, radius = NULL, codes = NULL,
                        cluster = NULL, chunk_rows = NULL, progress = FALSE,
                        init = c("random", "linear")) {
  data <- check_patterns(data, "data", missing = TRUE)
  init <- check_init(init, codes)
  grid <- check_grid(grid)
  npoints <- ncol(data)
  lags <- check_window(window, npoints)
  passes <- check_passes(passes)
  radius <- if (is.null(radius)) default_radius(grid) else check_number(radius, "radius", 0, Inf)
  nobj <- nrow(data)
  ncodes <- nrow(grid$coords)
  check_grid_size(ncodes, npoints)
  if (!is.null(codes)) codes <- check_codes(codes, ncodes, npoints)
  cluster <- check_cluster(cluster)
  chunk_rows <- check_chunk_rows(chunk_rows, npoints)
  if (is.null(chunk_rows)) chunk_rows <- default_batch_chunk_rows(npoints)
  progress <- check_flag(progress, "progress")

  seed <- saved_seed()
  finished <- FALSE
  on.exit(if (!finished) restore_seed(seed))
  workers <- start_workers(cluster, nobj)
  load_workers(workers)
  on.exit(drop_shares(workers), add = TRUE)
  norms <- send_shares(workers, data, lags, chunk_rows)
  check_norms(norms, "data")
  missing_rows <- if (has_missing(data)) nonfinite_rows(data, is.na) else integer(0)
  if (init == "linear") {
    codes <- linear_codes(data, grid)$codes
  } else if (is.null(codes)) {
    codes <- data[initial_rows(data, norms, ncodes, "data", exclude = missing_rows), , drop = FALSE]
  }
  check_norms(c_norms(scale_rows(codes), lags$weights, lags$width), "codes")

  training <- data.frame(phase = "batch", passes = passes, rate_first = NA_real_,
                         rate_last = NA_real_, radius = radius)
  if (progress) open_phase(training, 1L, 1L)
  thresholds <- batch_thresholds(passes, radius)
  changes <- numeric(passes)
  for (pass in seq_len(passes)) {
    if (progress) pass_mark(pass, passes)
    code_norms <- c_norms(codes, lags$weights, lags$width)
    winners <- batch_winners(workers, codes, code_norms, nobj,
                             sprintf("finding the winners of pass %d of %d", pass, passes))$unit
    won <- winner_sums(data, winners, ncodes, missing_rows)
    changes[pass] <- batch_change(data, winners, codes)
    codes <- batch_codes(codes, won, neighbourhood_weights(grid$distances, thresholds[pass]))
  }
  if (progress) close_phase(training, 1L, 1L)
  code_norms <- c_norms(codes, lags$weights, lags$width)
  fit <- batch_winners(workers, codes, code_norms, nobj, "mapping the rows onto the trained map",
                       similarity = TRUE)
  colnames(codes) <- colnames(data)
  rownames(codes) <- NULL
  map <- new_map(codes, grid, lags$weights, matrix(changes, ncol = 1L, dimnames = list(NULL, "x")),
                 fit, rownames(data), training)
  finished <- TRUE
  map
}
