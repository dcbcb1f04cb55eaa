# train_batch: batch training of a map on the caller, its cluster protocol and its pass arithmetic.

# Batch training of a WCC map, unsupervised or supervised (XY-fused). Each pass finds the
# winning code of every row with the library's assignment (wccassign), then sets every code to
# the mean of the rows weighted by how near their winners lie to its unit on the grid. The rows
# may lie on the workers of a parallel cluster, sent there from the caller or loaded there from
# shards, each worker keeping its share for the whole run. A worker finds the winners of its
# rows and adds them up per unit in exact sums (exact_sums.R), and the rows' squared distances
# to their winning codes (the pass's change) likewise, which the caller merges and rounds at the
# end: the map's bits do not depend on the cluster, the number of its workers,
# the shards or the chunk size.

# The caller of a run holds the rows once (or, with shards, none of them) beside arrays of the
# size of the codes, so its garbage is collected whenever it adds up to a few such arrays, or to
# 32 MB, whichever is more, counted over all the passes of a run. A young collection on a caller
# with a cluster took 1-1.5 ms with nothing to free and 3 ms with 32 MB: at 8 MB a run of 30
# passes on 15 workers took 91 of them (0.18 s), at 32 MB 30 (0.09 s), for a heap peak 12 MB
# higher (0.31-0.33 times the data of 153 MB above the heap before the call on 4 workers,
# against 0.23; benchmarks/batch.R memory).
caller_garbage_budget <- function(ncodes, npoints) max(2^25, 8 * 8 * as.double(ncodes) * npoints)

# While the rows go out, the caller's garbage is the pieces sent, collected at 8 MB or a round,
# so that sending adds little to the data held (a budget of 32 MB there raised the caller's
# peak from 0.23 to 0.40 times the data on 4 workers).
send_garbage_budget <- 2^23

# Shards as train_batch takes them: file names, or a list of file names and functions.
check_shards <- function(data) {
  shards <- if (is.character(data)) as.list(data) else data
  good <- vapply(shards, function(s) is.function(s) || (is.character(s) && length(s) == 1L && !is.na(s)), NA)
  if (!length(shards) || !all(good)) {
    argument_error("data", "must be a numeric matrix, or shards: file names of .rds files holding a matrix each, or a list of such names and of functions that return the rows")
  }
  shards
}

# Sends every worker its share of the rows, a contiguous run of them, in rounds: each round
# sends every worker that has rows left its next piece, each piece 2 MB, so that the caller
# holds a round's pieces (and their messages) besides the data while the workers take theirs in
# at the same time: 2 MB per worker, but no more than a quarter of the data and no less than
# send_garbage_budget. Smaller pieces cost more in round trips than in bytes (15
# workers took six times as long at 140 KB a piece as at 530 KB, and 2.5 times as long at
# 530 KB as at 2 MB). The workers cut their rows into chunks as whole chunks arrive. The copies
# that sending leaves behind are collected as they add up (garbage_collector). Workers that see
# the exchange (open_exchange) read their pieces from its files, which the caller writes one at
# a time in the machine's byte order, so a round's pieces share the whole budget: 160 MB reached 15
# workers in 0.19-0.33 s that way, against 0.28-0.50 s through connections with XDR and
# 0.23-0.38 s without; 4 workers in 0.27-0.36 s against 0.41-1.03 s, one in 0.45-0.67 s
# against 0.90-2.44 s (two runs each, load 5-9).
send_shares <- function(workers, data, chunk_rows) {
  nrows <- nrow(data)
  nodes <- workers$nodes
  shares <- if (is.null(nodes)) list(seq_len(nrows)) else parallel::splitIndices(nrows, length(nodes))
  piece <- 2^21
  budget <- max(send_garbage_budget, min(piece * length(shares), 8 * as.double(nrows) * ncol(data) / 4))
  # through files the caller holds one piece at a time, so a round may be the budget
  piece_bytes <- if (is.null(workers$exchange)) min(piece, budget / length(shares)) else budget / length(shares)
  piece_rows <- rows_per_chunk(ncol(data), bytes_per_row = 8 * as.double(ncol(data)), budget = piece_bytes)
  pieces <- lapply(shares, function(rows) lapply(row_chunks(length(rows), piece_rows), function(k) rows[k]))
  garbage <- garbage_collector(budget)
  for (round in seq_len(max(lengths(pieces)))) {
    active <- which(lengths(pieces) >= round)
    if (!is.null(workers$exchange)) {
      files <- file.path(workers$exchange, sprintf("rows-%d", active))
      for (k in seq_along(active)) {
        write_exchanged(data[pieces[[active[k]]][[round]], , drop = FALSE], files[k])
        garbage(2 * 8 * as.double(length(pieces[[active[k]]][[round]])) * ncol(data))   # the piece and its copy
      }
      call_workers(workers, nodes[active], "receiving its rows", "keep_exchanged_chunk", workers$run,
                   chunk_rows, each = files)
      unlink(files)
      next
    }
    each <- lapply(active, function(k) data[pieces[[k]][[round]], , drop = FALSE])
    bytes <- utils::object.size(each)
    call_workers(workers, nodes[active], "receiving its rows", "keep_chunk", workers$run,
                 chunk_rows, each = each)
    rm(each)
    garbage(2 * bytes)                 # the pieces and their messages
  }
  invisible(TRUE)
}

# keep_chunk for rows written to a file of the exchange (send_shares).
keep_exchanged_chunk <- function(file, run, chunk_rows = NULL) keep_chunk(read_exchanged(file), run, chunk_rows)

# Has every worker load its shards: worker k a contiguous run of them, so that the rows follow
# one another in shard order. Returns the shards' number of columns, the same for all.
load_worker_shards <- function(workers, shards) {
  found <- call_workers(workers, workers$nodes, "loading its shards", "load_shards", workers$run,
                        each = shard_groups(workers, shards))
  npoints <- unlist(found)
  if (any(npoints != npoints[1L])) {
    argument_error("data", "must have the same number of columns in every shard; shard %d has %d, shard 1 has %d",
                   which(npoints != npoints[1L])[1L], npoints[which(npoints != npoints[1L])[1L]], npoints[1L])
  }
  npoints[1L]
}

# What the caller knows of the rows once every worker holds its share: their number, names and
# columns, their norms in row order, each worker's count, the rows that miss values and the rows
# left out of the training (beyond max_missing, named in a message), the largest magnitude of
# any value, and the levels of the exact sums.
batch_summary <- function(workers, lags, chunk_rows, max_missing) {
  found <- call_workers(workers, workers$nodes, "computing the norms of its rows",
                        "share_summary", workers$run, lags$weights, lags$width, chunk_rows, max_missing)
  counts <- vapply(found, `[[`, 0, "nrows")
  row_names <- lapply(found, `[[`, "row_names")
  nrows <- sum(counts)
  starts <- cumsum(c(0, counts))
  missing_rows <- unlist(lapply(seq_along(found), function(k) starts[k] + found[[k]]$missing_rows))
  npoints <- found[[1L]]$npoints
  present <- rep(npoints, nrows)
  present[missing_rows] <- npoints - unlist(lapply(found, `[[`, "missing_counts"))
  left_out <- rows_beyond_limit(present, npoints, max_missing, "data", "left out of the training (unit NA)")
  if (length(left_out) == nrows) {
    argument_error("data", "has no row that misses at most %s %% of its positions (max_missing = %s): nothing to train on",
                   format(100 * max_missing), format(max_missing))
  }
  range <- merge_magnitude_ranges(lapply(found, `[[`, "range"))
  list(nrows = nrows, columns = found[[1L]]$columns, counts = counts,
       row_names = if (all(lengths(row_names) == counts)) unlist(row_names),
       norms = unlist(lapply(found, `[[`, "norms")),
       missing_rows = as.integer(missing_rows), left_out = left_out, largest = range[["largest"]],
       levels = list(values = sum_levels(range, nrows), missing = length(missing_rows) > 0L,
                     trace = trace_levels(npoints, nrows), similarity = similarity_levels(nrows)))
}

# The levels of the exact sum of the rows' similarities to their winning codes, each at most 1
# in magnitude, down to the smallest double.
similarity_levels <- function(nrows) sum_levels(c(largest = 1, smallest = 2^-1074), nrows)

# The levels of the exact sum of the rows' squared distances to their codes, each below
# 16 * ncolumns (trace_scale keeps every difference below 4), down to the smallest double.
trace_levels <- function(ncolumns, nrows) {
  sum_levels(c(largest = 16 * as.double(ncolumns), smallest = 2^-1074), nrows)
}

# The power of two by which the rows and codes are taken when their squared differences are
# summed: it brings the largest magnitude of both into [1, 2), so no square overflows (rows of
# 1e200), and keeps the scaled values' bits (a power of two scales exactly).
trace_scale <- function(largest, codes) {
  peak <- max(largest, abs(codes))
  if (peak == 0) return(1)
  2^-max(-1000, floor(log2(peak)))
}

# The rows at the given row numbers, from the workers that hold them, in the order asked.
batch_rows <- function(workers, counts, numbers) {
  if (!length(numbers)) return(NULL)
  worker <- findInterval(numbers - 1, cumsum(c(0, counts)))
  positions <- numbers - c(0, cumsum(counts))[worker]
  asked <- sort(unique(worker))
  nodes <- if (is.null(workers$nodes)) NULL else workers$nodes[asked]
  found <- call_workers(workers, nodes, "passing some of its rows", "share_rows",
                              workers$run, each = lapply(asked, function(k) positions[worker == k]))
  rows <- do.call(rbind, found)
  rows[order(order(worker, seq_along(numbers))), , drop = FALSE]
}

batch_winners <- function(workers, codes, code_norms, nrows, doing, similarity = FALSE) {
  answers <- call_workers(workers, workers$nodes, doing, "share_winners", workers$run,
                                codes, code_norms, similarity)
  found <- if (similarity) bind_fits(answers) else list(unit = unlist(answers))
  if (!is.integer(found$unit) || length(found$unit) != nrows) {
    argument_error("cluster", "gave %d winners for %d rows while %s; do its workers run this version of kelvara?",
                   length(found$unit), nrows, doing)
  }
  found
}

# One pass's per-unit sums of the rows each unit wins, the row counts (and, with missing values,
# the counts of the values present at each position), and the rows' squared distances to their
# winning codes: every worker's exact level sums added, then rounded; with 'fused' the same for
# the Y of a supervised map, as a second such list ('y'). The workers all compute, then hand their sums over
# a few workers at a time, as many as the caller's garbage budget holds, so that the caller
# holds that many workers' sums beside the total.
batch_sums <- function(workers, codes, code_norms, levels, doing, fused = NULL,
                       garbage = garbage_collector(caller_garbage_budget(nrow(codes), ncol(codes)))) {
  if (!is.null(workers$exchange)) return(exchanged_sums(workers, codes, code_norms, levels, doing, fused, garbage))
  call_workers(workers, workers$nodes, doing, "share_sums", workers$run, codes, code_norms,
               levels, fused)
  budget <- caller_garbage_budget(nrow(codes), ncol(codes))
  nodes <- seq_len(max(1L, length(workers$nodes)))
  answer <- 8 * (nrow(codes) * (ncol(codes) * (length(levels$values) + levels$missing) +
                                if (is.null(fused)) 0 else ncol(fused$ycodes) * length(levels$y)) +
                 2 * (length(levels$trace) + length(levels$similarity)))
  groups <- split(nodes, (nodes - 1L) %/% max(1L, floor(budget / answer)))
  taken <- list()
  next_sums <- function() {
    if (!length(taken)) {
      taken <<- call_workers(workers, workers$nodes[groups[[1L]]], doing, "take_share_sums", workers$run)
      groups <<- groups[-1L]
      garbage(2 * utils::object.size(taken))       # the messages and what the total held before
    }
    sums <- taken[[1L]]
    taken[1L] <<- NULL
    sums
  }
  total <- merged_share_sums(length(nodes), next_sums, nrow(codes))
  rounded_sums(total, codes, levels, fused, garbage)
}

# The same through the exchange's files (open_exchange): the pass's codes written once, each
# worker's sums read and added in turn, so that the caller holds one worker's sums beside the total.
exchanged_sums <- function(workers, codes, code_norms, levels, doing, fused, garbage) {
  given <- write_exchanged(list(codes = codes, code_norms = code_norms, levels = levels, fused = fused),
                           file.path(workers$exchange, "pass"))
  answers <- file.path(workers$exchange, sprintf("sums-%d", seq_along(workers$nodes)))
  call_workers(workers, workers$nodes, doing, "share_sums_exchanged", workers$run, given, each = answers)
  read <- 0L
  next_sums <- function() {
    read <<- read + 1L
    garbage(2 * file.size(answers[read]))        # these sums, once added, and their copies
    read_exchanged(answers[read])
  }
  total <- merged_share_sums(length(answers), next_sums, nrow(codes))
  unlink(c(given, answers))
  rounded_sums(total, codes, levels, fused, garbage)
}

# The pass's figures from the workers' sums added ('total'): the level sums rounded, the counts,
# and with missing values the counts of the values present.
rounded_sums <- function(total, codes, levels, fused, garbage) {
  ncodes <- nrow(codes)
  rounded <- function(field, ncolumns) {
    levels <- total[[field]]
    if (all(vapply(levels, is.null, NA))) matrix(0, length(total$counts), ncolumns)
    else round_level_sums(levels)
  }
  won <- list(sums = rounded("sums", ncol(codes)), trace = round_level_sums(as.list(total$traces)),
              similarity = round_level_sums(as.list(total$similarities)), counts = total$counts)
  if (levels$missing) {
    absent <- total$absent[[1L]]
    won$present <- total$counts - (if (is.null(absent)) matrix(0, ncodes, ncol(codes)) else absent)
  }
  if (!is.null(fused)) {
    won$y <- list(sums = rounded("ysums", ncol(fused$ycodes)), trace = round_level_sums(as.list(total$ytraces)),
                  counts = total$ycounts)
  }
  bytes <- utils::object.size(total)
  rm(total)
  garbage(4 * bytes)                  # the level sums and the rounding's work arrays
  won
}

# The workers' pass sums added up ('nshares' of them, each from next_sums() in turn) into one
# total, in place, so that a worker's figures cost the caller their own size, not a copy of the
# totals. A worker's per-unit figures come for the units its rows won ('won'), a level none of
# them reached is NULL, and a sparse one comes as its values that are not 0 and their places
# (won_rows); its 1 x 1 level sums (traces, similarities) are added as one vector of levels.
# Every addition is exact, so the total is the same in any order of the workers; a value of 0
# left out adds nothing (no total is -0: it starts at 0, and a sum of values is -0 only when
# they all are).
merged_share_sums <- function(nshares, next_sums, ncodes) {
  total <- NULL
  for (k in seq_len(nshares)) {
    sums <- next_sums()
    if (is.null(total)) {
      total <- list(sums = vector("list", length(sums$sums)), ysums = vector("list", length(sums$ysums)),
                    absent = list(NULL), counts = integer(ncodes), traces = 0, similarities = 0)
      if (!is.null(sums$ysums)) total[c("ycounts", "ytraces")] <- list(integer(ncodes), 0)
    }
    won <- sums$won
    sums$absent <- list(sums$absent)
    for (field in c("sums", "ysums", "absent")) {
      for (level in seq_along(sums[[field]])) {
        part <- sums[[field]][[level]]
        if (is.null(part)) next
        if (is.null(total[[field]][[level]])) {
          total[[field]][[level]] <- matrix(0, ncodes, if (is.list(part)) part$ncol else ncol(part))
        }
        if (is.list(part)) {
          cells <- ((part$at - 1L) %/% length(won)) * as.double(ncodes) + won[(part$at - 1L) %% length(won) + 1L]
          total[[field]][[level]][cells] <- total[[field]][[level]][cells] + part$values
        } else if (length(won) == ncodes) {
          total[[field]][[level]] <- total[[field]][[level]] + part
        } else {
          total[[field]][[level]][won, ] <- total[[field]][[level]][won, , drop = FALSE] + part
        }
      }
    }
    total$traces <- total$traces + level_values(sums$traces)
    total$similarities <- total$similarities + level_values(sums$similarities)
    total$counts[won] <- total$counts[won] + sums$counts
    if (!is.null(sums$ysums)) {
      total$ytraces <- total$ytraces + level_values(sums$ytraces)
      total$ycounts[won] <- total$ycounts[won] + sums$ycounts
    }
  }
  total
}

# The values of a list of 1 x 1 level sums, one per level (0 for a level of zeros, NULL).
level_values <- function(levels) vapply(levels, function(level) if (is.null(level)) 0 else level[[1L]], 0)

# Sends every worker the Y of its rows; the levels of Y's exact sums, added to 'levels'.
send_y <- function(workers, values, counts, levels) {
  ends <- cumsum(counts)
  slices <- lapply(seq_along(counts), function(k) values[(ends[k] - counts[k] + 1L):ends[k], , drop = FALSE])
  call_workers(workers, workers$nodes, "receiving the Y of its rows", "keep_y", workers$run,
                     each = slices)
  c(levels, list(y = sum_levels(magnitude_range(labelled_y(values)), nrow(values)),
                 ytrace = trace_levels(ncol(values), nrow(values))))
}

# The thresholds of a fall over 'passes' passes: linearly from 'radius' at the first pass to just
# above 1 at the last (the online trainer's convergence radius), so that the fall's last passes
# still pull each code towards its neighbours' rows and the map keeps its order; a threshold
# falling to 0 ends in k-means steps, which keep none (benchmarks/schedules.R). A radius below
# that end stays as it is throughout.
batch_thresholds <- function(passes, radius) {
  last <- min(radius, convergence_radius)
  if (passes == 1L) return(last)
  last + (radius - last) * (passes - seq_len(passes)) / (passes - 1)
}

# The schedule of a run: each pass's threshold, the share ('neighbour') of its weight that a unit
# other than the winner takes, and the weight's shape ("inverse" or "gaussian",
# neighbourhood_weights).
# - A supervised map: inverse weights at full share; the threshold falls over all but the last
#   sixth of the passes (5 of 30), which run at threshold 0, every unit following the rows it
#   wins alone. On related phases that holds classes as a supervised online map does
#   (held-out accuracy within 0.015 of train_xyf's, against 0.13 below at shifts of 15 without
#   it).
# - An unsupervised map: Gaussian weights; the threshold falls over the first half of the
#   passes (all but the last 14 from 28 passes on: 16 of 30), and the rest are settling_rounds.
#   The fall orders the map and the passes alone sharpen its groups; the settling pass after
#   each joins the units of a group again, which passes alone leave apart. On related phases
#   shifted by up to 8 and 15 positions it holds groups 0.07-0.10 more purely than a fall to
#   1.05 over every pass at inverse weights, at a topographic error of 0.01-0.03
#   (benchmarks/batch_schedule.R, docs/training.md).
batch_schedule <- function(passes, radius, supervised = FALSE) {
  if (supervised) {
    final <- passes %/% 6L
    return(data.frame(threshold = c(batch_thresholds(passes - final, radius), rep(0, final)),
                      neighbour = 1, shape = "inverse"))
  }
  rounds <- settling_rounds(min(14L, passes %/% 2L), min(radius, convergence_radius))
  falling <- passes - nrow(rounds)
  data.frame(threshold = c(batch_thresholds(falling, radius), rounds$threshold),
             neighbour = c(rep(1, falling), rounds$neighbour), shape = "gaussian")
}

# The last n passes of an unsupervised run: k rounds (up to 4, one per three passes) of passes
# at threshold 0 and one settling pass at threshold 'last' with the neighbours at 1/4 of
# their weight, 3/8 in the last round. Each round but the first has two passes alone; the first
# takes the rest (4 of 14): after four or five, further passes alone add no purity.
settling_rounds <- function(n, last) {
  if (n == 0L) return(data.frame(threshold = numeric(0), neighbour = numeric(0)))
  k <- max(1L, min(4L, n %/% 3L))
  alone <- c(n - k - 2L * (k - 1L), rep(2L, k - 1L))
  settling <- c(rep(1 / 4, k - 1L), 3 / 8)
  threshold <- unlist(lapply(alone, function(a) c(rep(0, a), last)))
  neighbour <- unlist(lapply(seq_len(k), function(i) c(rep(0, alone[i]), settling[i])))
  data.frame(threshold = threshold, neighbour = neighbour)
}

# A pass's weights: 1 for the winner, and for a unit within the threshold at distance d > 0 the
# neighbour share times 1 / (1 + d) ("inverse", as the online trainer moves them) or
# exp(-d^2 / (2 threshold^2)) ("gaussian").
neighbourhood_weights <- function(distances, threshold, neighbour = 1, shape = "inverse") {
  near <- if (identical(shape, "gaussian")) neighbour * exp(-distances^2 / (2 * threshold^2))
          else neighbour / (1 + distances)
  ifelse(distances <= threshold, ifelse(distances == 0, 1, near), 0)
}

# Every code as the weighted mean of the rows; the sums over winners run in unit order, with
# each product rounded before it is added. Only the units within a winner's neighbourhood take
# its terms: the others would add a zero, which leaves a finite sum as it is. A unit that no row
# reaches keeps its code. When rows miss values, each position has its own denominator (the
# weighted count of the rows that have a value there), so every value of a code is the weighted
# mean of the values present; a position that no reached row has keeps its value. Where every
# row has a value, that denominator is the same sum, in the same order, as the unit's.
# The sums go by rank (neighbourhood_terms): step r adds every unit's r-th term at once, so a
# pass takes as many steps as a unit has terms, each over whole rows of the sums, and every
# unit still adds its terms in unit order.
batch_codes <- function(codes, won, weights,
                        garbage = garbage_collector(caller_garbage_budget(nrow(codes), ncol(codes)))) {
  ncodes <- nrow(codes)
  numerator <- matrix(0, ncodes, ncol(codes))
  by_position <- !is.null(won$present)
  denominator <- if (by_position) matrix(0, ncodes, ncol(codes)) else numeric(ncodes)
  terms <- neighbourhood_terms(won$counts, weights)
  for (step in split(seq_along(terms$unit), terms$rank)) {
    unit <- terms$unit[step]
    winner <- terms$winner[step]
    h <- terms$weight[step]
    if (length(unit) == ncodes) {               # every unit, in order: no gather of the sums
      numerator <- numerator + won$sums[winner, , drop = FALSE] * h
      if (by_position) denominator <- denominator + won$present[winner, , drop = FALSE] * h
      else denominator <- denominator + h * won$counts[winner]
    } else {
      numerator[unit, ] <- numerator[unit, , drop = FALSE] + won$sums[winner, , drop = FALSE] * h
      if (by_position) {
        denominator[unit, ] <- denominator[unit, , drop = FALSE] + won$present[winner, , drop = FALSE] * h
      } else {
        denominator[unit] <- denominator[unit] + h * won$counts[winner]
      }
    }
    # the sums before (the terms take their place), or the gathered terms and sums
    garbage((1 + by_position) * (1 + (length(unit) < ncodes)) * 8 * as.double(length(unit)) * ncol(codes))
  }
  reached <- denominator > 0
  if (by_position) {
    codes[reached] <- numerator[reached] / denominator[reached]
  } else {
    codes[reached, ] <- numerator[reached, , drop = FALSE] / denominator[reached]
  }
  codes
}

# The terms of the code update: for each unit, the winners (units that won rows) within its
# neighbourhood in unit order, each with its weight, and its rank among them (1 for the first).
# Listed unit by unit.
neighbourhood_terms <- function(counts, weights) {
  winners <- which(counts > 0L)
  at <- which(weights[winners, , drop = FALSE] > 0, arr.ind = TRUE)   # by unit, then winner
  winner <- winners[at[, 1L]]
  unit <- at[, 2L]
  list(unit = unit, winner = winner, weight = weights[cbind(winner, unit)],
       rank = sequence(tabulate(unit, ncol(weights))))
}

# How far the rows lay from their winning codes in a pass, as the online trainer's trace: the
# root of the squared distances summed over the rows and divided by the pattern length, divided
# by the number of rows. The workers sum the squared differences of the rows taken times
# 'scale' (column_distances, row_distances for Y), exactly, so the total is the same for any
# partition; the root is scaled back here.
batch_change <- function(won, scale, npoints, nrows) {
  sqrt(won$trace / npoints) / scale / nrows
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

# The rows as train_batch takes them: a matrix, checked here, or shards, which the workers load
# and check. Returns the matrix (NULL for shards) and the shards (NULL for a matrix).
batch_data <- function(data) {
  if (is_shards(data)) {
    return(list(rows = NULL, shards = check_shards(data)))
  }
  list(rows = check_patterns(data, "data", missing = TRUE), shards = NULL)
}

# The window, the rows per chunk and the first codes given, checked against the rows' columns.
check_batch_shape <- function(npoints, window, ncodes, chunk_rows, codes) {
  lags <- check_window(window, npoints)
  check_grid_size(ncodes, npoints)
  list(lags = lags,
       chunk_rows = if (is.null(chunk_rows)) default_batch_chunk_rows(npoints)
                    else check_chunk_rows(chunk_rows, npoints),
       codes = if (!is.null(codes)) check_codes(codes, ncodes, npoints))
}

# A row's work in a pass, counted in multiply-adds of the winner search (paying_nodes): its
# search, and the pass's work in R on each of its values (the level sums, the distance to its
# code), about pass_value_work of them: 1600 rows of 1000 points more took a serial pass 24 ms
# more at width 1 and 32 ms at 20 (10 x 10 map), of which their search, at the bare search's
# 22 G multiply-adds a second, about 7 and 18 ms, so 200-240 multiply-adds' time per value.
# Counting the search alone, 2000 such rows at width 1 used one worker of four (1.41 s against
# 1.28 s serially over 30 passes) where two took 0.96 s and four 0.74 s, and 1000 rows at
# width 20 one (1.06 s against 1.03 s) where four took 0.67 s.
pass_row_work <- function(npoints, ncodes, width) search_work(npoints, ncodes, width) + pass_value_work * npoints
pass_value_work <- 192

# The workers of a run on rows sent from the caller (paying_nodes), but none where only one of a
# larger cluster would pay: a lone worker does the caller's whole work and adds the rows' sending
# and every pass's messages (400 rows of 1000 points at width 20 on one of four workers: 0.67 s
# against 0.58 s without the cluster). A cluster of one node is used as given.
batch_nodes <- function(cluster, work) {
  nodes <- paying_nodes(cluster, work)
  if (length(nodes) == 1L && length(cluster) > 1L) NULL else nodes
}

# The codes as a map keeps them: named by the rows' columns, without row names, and without any
# dimnames when the columns have no names, as the online trainers give them, whether the rows
# came as a matrix with row names or from shards.
named_codes <- function(codes, columns) {
  dimnames(codes) <- if (!is.null(columns)) list(NULL, columns)
  codes
}

train_batch <- function(data, grid, window, passes = 30, radius = NULL, codes = NULL,
                        cluster = NULL, chunk_rows = NULL, progress = FALSE, y = NULL,
                        xweight = 0.5, ycodes = NULL, ydistance = NULL, init = c("random", "linear"),
                        max_missing = 0.3) {
  given <- batch_data(data)
  rm(data)
  init <- check_init(init, codes)
  supervised <- !is.null(y)
  if (supervised) {
    ydistance <- check_ydistance(ydistance)
    xweight <- check_number(xweight, "xweight", 0, 1)
    check_code_pair(codes, ycodes)
    if (!is.null(given$rows)) given$yb <- batch_y(y, nrow(given$rows), ydistance)
  } else if (!is.null(ycodes)) {
    argument_error("ycodes", "are the first Y codes of a supervised map: give them with 'y'")
  }
  grid <- check_grid(grid)
  passes <- check_passes(passes)
  radius <- if (is.null(radius)) default_radius(grid) else check_number(radius, "radius", 0, Inf)
  cluster <- check_cluster(cluster)
  progress <- check_flag(progress, "progress")
  max_missing <- check_max_missing(max_missing)
  sent <- !is.null(given$rows)
  if (sent) {
    given$shape <- check_batch_shape(ncol(given$rows), window, nrow(grid$coords), chunk_rows, codes)
    cluster <- batch_nodes(cluster, nrow(given$rows) * pass_row_work(ncol(given$rows), nrow(grid$coords),
                                                                     given$shape$lags$width))
  } else if (!is.null(chunk_rows)) check_chunk_rows(chunk_rows, 1L)

  seed <- saved_seed()
  finished <- FALSE
  on.exit(if (!finished) restore_seed(seed))
  workers <- start_workers(cluster, if (sent) nrow(given$rows) else length(given$shards))
  load_workers(workers)
  on.exit(drop_shares(workers), add = TRUE)
  open_exchange(workers)
  run <- batch_setup(workers, given, grid, window, chunk_rows, codes, init,
                     if (supervised) list(y = y, ydistance = ydistance, ycodes = ycodes, xweight = xweight),
                     max_missing)
  rm(y, given)
  training <- data.frame(phase = "batch", passes = passes, rate_first = NA_real_,
                         rate_last = NA_real_, radius = radius)
  trained <- batch_passes(workers, run, grid, training, progress)
  code_norms <- row_norms(trained$codes, run$lags$weights, run$lags$width)
  fit <- batch_winners(workers, trained$codes, code_norms, run$summary$nrows,
                       "mapping the rows onto the trained map", similarity = TRUE)
  codes <- named_codes(trained$codes, run$summary$columns)
  map <- new_map(codes, grid, run$lags$weights, trained$changes, fit, run$summary$row_names,
                 training, y = if (supervised) trained_y(trained$ycodes, run$fused$xweight, run$yb),
                 pass_similarity = trained$similarity)
  finished <- TRUE
  map
}

# The set-up of a run on its workers: the rows sent or their shards loaded, the summary of the
# rows (norms, levels of the exact sums), the first codes and, with 'supervised' (y, ydistance,
# ycodes, xweight), the Y sent and its first codes; rows beyond max_missing are left out of every
# pass. Returns what the passes read: the lags, the summary, the codes and, supervised, the Y and
# the fused search's setting.
batch_setup <- function(workers, given, grid, window, chunk_rows, codes, init, supervised = NULL,
                        max_missing = 1) {
  ncodes <- nrow(grid$coords)
  if (!is.null(given$rows)) {
    npoints <- ncol(given$rows)
    shape <- given$shape
    send_shares(workers, given$rows, shape$chunk_rows)
  } else {
    npoints <- load_worker_shards(workers, given$shards)
    shape <- check_batch_shape(npoints, window, ncodes, chunk_rows, codes)
  }
  lags <- shape$lags
  summary <- batch_summary(workers, lags, shape$chunk_rows, max_missing)
  check_norms(summary$norms, "data")
  yb <- given$yb
  ycodes <- supervised$ycodes
  if (!is.null(supervised)) {
    if (is.null(yb)) yb <- batch_y(supervised$y, summary$nrows, supervised$ydistance)
    check_grid_size(ncodes, ncol(yb$values))
  }
  # rows are drawn from the caller's data or from the workers, the same rows either way
  rows_at <- if (!is.null(given$rows)) function(numbers) given$rows[numbers, , drop = FALSE]
             else function(numbers) batch_rows(workers, summary$counts, numbers)
  start <- first_codes(init, shape$codes, grid, npoints, "data", rows_at, summary$norms,
                       rows = given$rows, yb = yb, ycodes = ycodes, exclude = summary$missing_rows,
                       never = summary$left_out)
  codes <- start$codes
  ycodes <- start$ycodes
  check_norms(row_norms(scale_rows(codes), lags$weights, lags$width), "codes")
  run <- list(lags = lags, summary = summary, codes = codes)
  if (!is.null(yb)) {
    run$summary$levels <- send_y(workers, yb$values, summary$counts, summary$levels)
    run$ylargest <- max(abs(labelled_y(yb$values)))
    run$nlabelled <- summary$nrows - length(yb$unlabelled)
    run$yb <- yb
    run$ycodes <- ycodes
    run$fused <- list(xweight = supervised$xweight, distance = yb$distance)
  }
  run
}

# The passes of a run from its first codes (batch_setup): each pass's sums from the workers, then
# the codes (and Y codes) as their weighted means under the pass's neighbourhood. Returns the
# codes, the Y codes, each pass's change and the mean WCC similarity of the rows to their
# winning codes in each pass (the rows that won no unit, or were left out, count in neither).
batch_passes <- function(workers, run, grid, training, progress) {
  passes <- training$passes
  supervised <- !is.null(run$yb)
  codes <- run$codes
  ycodes <- run$ycodes
  levels <- run$summary$levels
  nobj <- run$summary$nrows - length(run$summary$left_out)
  if (progress) open_phase(training, 1L, 1L)
  schedule <- batch_schedule(passes, training$radius, supervised)
  changes <- matrix(0, passes, 1L + supervised, dimnames = list(NULL, c("x", if (supervised) "y")))
  similarity <- numeric(passes)
  garbage <- garbage_collector(caller_garbage_budget(nrow(codes), ncol(codes)))   # one count for all passes
  for (pass in seq_len(passes)) {
    if (progress) pass_mark(pass, passes)
    levels$scale <- trace_scale(run$summary$largest, codes)
    if (supervised) levels$yscale <- trace_scale(run$ylargest, ycodes)
    code_norms <- row_norms(codes, run$lags$weights, run$lags$width)
    fused <- if (supervised) c(list(ycodes = ycodes), run$fused)
    won <- batch_sums(workers, codes, code_norms, levels,
                      sprintf("finding the winners of pass %d of %d", pass, passes), fused, garbage)
    weights <- neighbourhood_weights(grid$distances, schedule$threshold[pass], schedule$neighbour[pass],
                                     schedule$shape[pass])
    changes[pass, 1L] <- batch_change(won, levels$scale, ncol(codes), nobj)
    similarity[pass] <- won$similarity / sum(won$counts)
    codes <- batch_codes(codes, won, weights, garbage)
    if (supervised) {
      changes[pass, 2L] <- batch_change(won$y, levels$yscale, ncol(ycodes), run$nlabelled)
      ycodes <- batch_codes(ycodes, won$y, weights, garbage)
    }
  }
  if (progress) close_phase(training, 1L, 1L)
  list(codes = codes, ycodes = ycodes, changes = changes, similarity = similarity)
}
