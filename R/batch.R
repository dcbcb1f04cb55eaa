# train_batch: batch training of a map, its pass arithmetic and its workers' shares.

# Batch training of a WCC map, unsupervised or supervised (XY-fused). Each pass finds the
# winning code of every row with the library's assignment (wccassign), then sets every code to
# the mean of the rows weighted by how near their winners lie to its unit on the grid. The rows
# may lie on the workers of a parallel cluster, sent there from the caller or loaded there from
# shards, each worker keeping its share for the whole run. A worker finds the winners of its
# rows and adds them up per unit in exact sums (exact_sums.R), and the rows' squared distances
# to their winning codes (the pass's change) likewise, which the caller merges and rounds at the
# end: the map's bits do not depend on the cluster, the number of its workers,
# the shards or the chunk size.

# --- what a worker does (the same functions run on the caller without a cluster) ---

# Appends rows (a matrix, one row per pattern) to the run's share; they wait there until
# share_summary cuts them into chunks.
keep_chunk <- function(rows, run) {
  share <- if (exists(run, envir = kept_shares, inherits = FALSE)) get(run, envir = kept_shares)
           else list(chunks = list(), scaled = list(), groups = list(), nrows = integer(),
                     row_names = list(), columns = colnames(rows), pending = list())
  share$pending[[length(share$pending) + 1L]] <- rows
  assign(run, share, envir = kept_shares)
  nrow(rows)
}

# A chunk is kept as the library reads it, one pattern after another, with its missing values
# as 0 and the groups of rows that miss the same positions (missing.R), so that its sums and
# norms are those of the values present. Rows of extreme scale are searched brought into range
# by a power of two (scale_rows), as mapping brings them, and summed as they are: a chunk that
# holds such rows keeps that scaled copy too (NULL when it is the chunk itself).
add_chunk <- function(share, rows) {
  k <- length(share$chunks) + 1L
  share$groups[k] <- list(missing_groups(rows))
  rows <- zero_missing(rows)
  scaled <- scale_rows(rows)
  share$chunks[[k]] <- as.double(t(rows))
  share$scaled[k] <- list(if (!identical(scaled, rows)) as.double(t(scaled)))
  share$nrows[k] <- nrow(rows)
  share$row_names[k] <- list(rownames(rows))
  share
}

# The rows of chunk k as the winner search takes them: brought into range where they need it.
searched_chunk <- function(share, k) {
  if (is.null(share$scaled[[k]])) share$chunks[[k]] else share$scaled[[k]]
}

# The waiting rows cut into chunks of chunk_rows rows (the last one shorter), each kept as the
# library reads it, one pattern after another; a piece is dropped once cut, and only the rows
# left over from one piece are copied to join the next.
flush_pending <- function(share, chunk_rows) {
  collect <- garbage_collector()
  left <- NULL
  for (i in seq_along(share$pending)) {
    rows <- share$pending[[i]]
    share$pending[i] <- list(NULL)
    first <- 1L
    if (!is.null(left)) {
      taken <- min(chunk_rows - nrow(left), nrow(rows))
      left <- rbind(left, rows[seq_len(taken), , drop = FALSE])
      first <- taken + 1L
      if (nrow(left) == chunk_rows) {
        share <- add_chunk(share, left)
        left <- NULL
      }
    }
    while (first <= nrow(rows)) {
      last <- min(nrow(rows), first + chunk_rows - 1L)
      if (last - first + 1L < chunk_rows) left <- rows[first:last, , drop = FALSE]
      else share <- add_chunk(share, rows[first:last, , drop = FALSE])
      first <- last + 1L
    }
    bytes <- utils::object.size(rows)
    rm(rows)
    collect(2 * bytes)                 # the piece, and the rows cut from it before transposing
  }
  if (!is.null(left)) share <- add_chunk(share, left)
  share$pending <- list()
  share
}

# The rows of one shard: a function's value, or the matrix saved in an .rds file of that name.
# A function that fails is named as the shard, with R's reason and the names it reads from the
# caller's global environment ('globals', caller_globals) that are not here.
shard_rows <- function(shard, k, globals = character(0)) {
  name <- shard_name(shard, k)
  if (!is.function(shard) && !file.exists(shard)) {
    argument_error(name, "names no file on the worker's machine (%s)", Sys.info()[["nodename"]])
  }
  rows <- if (is.function(shard)) {
    tryCatch(shard(), error = function(e) shard_failure(name, shard, sub("\\s+$", "", conditionMessage(e)), globals))
  } else readRDS(shard)
  check_patterns(rows, name, missing = TRUE)
}

# Loads the shards given (by their numbers among all shards) into the run's share, in order.
# Returns each shard's columns.
load_shards <- function(group, run) {
  vapply(seq_along(group$shards), function(i) {
    rows <- shard_rows(group$shards[[i]], group$numbers[i], group$globals[[i]])
    keep_chunk(rows, run)
    ncol(rows)
  }, 0L)
}

# The norms of the share's rows (kept), and what the caller needs to know of it: the rows'
# count, names, columns and norms, which of them miss values (numbered within the share), and
# the magnitude range of the values, from which the levels of the exact sums follow.
share_summary <- function(run, weights, width, chunk_rows) {
  share <- flush_pending(get(run, envir = kept_shares), chunk_rows)
  npoints <- length(share$chunks[[1L]]) %/% share$nrows[1L]
  share$weights <- weights
  share$width <- width
  share$norms <- lapply(seq_along(share$chunks), function(k) {
    c_norms_by_row(searched_chunk(share, k), share$nrows[k], npoints, weights, width)
  })
  assign(run, share, envir = kept_shares)
  starts <- cumsum(c(0L, share$nrows))
  missing_rows <- unlist(lapply(seq_along(share$groups), function(k) {
    starts[k] + sort(unlist(lapply(share$groups[[k]], `[[`, "rows")))
  }))
  list(nrows = sum(share$nrows), npoints = npoints, columns = share$columns,
       row_names = unlist(share$row_names), norms = unlist(share$norms),
       missing_rows = as.integer(missing_rows),
       range = merge_magnitude_ranges(lapply(share$chunks, magnitude_range)))
}

# The rows of the share at the given positions (1 = its first row), as a matrix, with NA where
# they miss values.
share_rows <- function(positions, run) {
  share <- get(run, envir = kept_shares)
  npoints <- length(share$chunks[[1L]]) %/% share$nrows[1L]
  chunk <- findInterval(positions - 1L, cumsum(c(0L, share$nrows)))
  within <- positions - c(0L, cumsum(share$nrows))[chunk]
  rows <- matrix(0, length(positions), npoints, dimnames = list(NULL, share$columns))
  for (i in seq_along(positions)) {
    values <- (within[i] - 1) * npoints + seq_len(npoints)
    rows[i, ] <- share$chunks[[chunk[i]]][values]
    for (group in share$groups[[chunk[i]]]) {
      if (within[i] %in% group$rows) rows[i, group$positions] <- NA
    }
  }
  rows
}

# The winners of chunk k against a target (mapping_target), and their similarities; rows that
# miss values win by the similarity over the positions they have.
chunk_winners <- function(share, k, target) {
  chunk <- searched_chunk(share, k)
  norms <- share$norms[[k]]
  groups <- share$groups[[k]]
  if (!length(groups)) return(assign_in_pieces(chunk, norms, target))
  by_missing_group(length(norms), groups, function(members, positions) {
    assign_in_pieces(chunk[row_values(members, target$npoints)], norms[members],
                     masked_assignment_target(target$codes, target, positions))
  })
}

share_target <- function(share, codes, code_norms) {
  mapping_target(list(codes = codes, code_norms = code_norms, weights = share$weights,
                      width = share$width))
}

# The winner of every row of the share (NA where no similarity is above 0), and with
# 'similarity' also the best similarities. The codes are transposed once for all chunks.
share_winners <- function(run, codes, code_norms, similarity = FALSE) {
  share <- get(run, envir = kept_shares)
  target <- share_target(share, codes, code_norms)
  found <- lapply(seq_along(share$chunks), function(k) chunk_winners(share, k, target))
  units <- unlist(lapply(found, `[[`, "unit"))
  if (!similarity) return(units)
  list(unit = units, similarity = unlist(lapply(found, `[[`, "similarity")))
}

# Appends Y (one row per row of the share, in order) to the share, cut as its rows are.
keep_y <- function(y, run) {
  share <- get(run, envir = kept_shares)
  ends <- cumsum(share$nrows)
  share$y <- lapply(seq_along(ends), function(k) y[(ends[k] - share$nrows[k] + 1L):ends[k], , drop = FALSE])
  assign(run, share, envir = kept_shares)
  TRUE
}

# Each row's squared distance to its winning code, |x - c|^2 over the positions it has, from
# the differences (so rows far from 0 lose nothing to cancellation), added one column at a time:
# a row's value is its own, whatever chunk it comes in. Rows and codes are taken times 'scale', a
# power of two that keeps the squares in range. Rows without a winner give NA.
row_distances <- function(rows, codes, winners, scale, groups = list()) {
  differences <- rows * scale - codes[winners, , drop = FALSE] * scale
  for (group in groups) differences[group$rows, group$positions] <- 0
  row_squares(differences)
}

# 'absent' (per unit and position, the count of the rows it wins that miss the value there) with
# the rows of one chunk added.
add_absent_counts <- function(absent, groups, nrows, winners) {
  if (!length(groups)) return(absent)
  missing <- matrix(0, nrows, ncol(absent))
  for (group in groups) missing[group$rows, group$positions] <- 1
  add_by_winner(absent, missing, winners)
}

# One pass's work on the share: each row's winner (with 'fused', the Y codes, xweight and Y
# distance of a supervised map, by the fused distance), and per unit the exact level sums of
# the rows it wins, of their Y, and the count of those rows; with missing values, the count per
# position of the rows that miss it. The rows' squared distances to their winning codes (and
# of their Y to the Y codes) are summed exactly too, over all rows, into a 1 x 1 level sum.
share_sums <- function(run, codes, code_norms, levels, fused = NULL) {
  share <- get(run, envir = kept_shares)
  ncodes <- nrow(codes)
  npoints <- ncol(codes)
  sums <- zero_level_sums(length(levels$values), ncodes, npoints)
  traces <- zero_level_sums(length(levels$trace), 1L, 1L)
  absent <- if (levels$missing) matrix(0, ncodes, npoints)
  if (!is.null(fused)) ypass <- zero_y_pass(levels, ncodes, ncol(fused$ycodes))
  counts <- integer(ncodes)
  target <- share_target(share, codes, code_norms)
  for (k in seq_along(share$chunks)) {
    rows <- matrix(share$chunks[[k]], ncol = npoints, byrow = TRUE)
    groups <- share$groups[[k]]
    winners <- if (is.null(fused)) chunk_winners(share, k, target)$unit
               else fused_winners(matrix(searched_chunk(share, k), ncol = npoints, byrow = TRUE),
                                  share$norms[[k]], groups, share$y[[k]], target, fused)
    sums <- add_level_sums(sums, rows, winners, levels$values)
    counted <- ifelse(is.na(winners), NA_integer_, 1L)
    traces <- add_level_sums(traces, matrix(row_distances(rows, codes, winners, levels$scale, groups)),
                             counted, levels$trace)
    if (levels$missing) absent <- add_absent_counts(absent, groups, nrow(rows), winners)
    if (!is.null(fused)) ypass <- add_labelled_y(ypass, share$y[[k]], winners, fused$ycodes, levels)
    counts <- counts + tabulate(winners, nbins = ncodes)
  }
  share$pass <- c(list(sums = sums, traces = traces, counts = counts),
                  if (levels$missing) list(absent = absent),
                  if (!is.null(fused)) ypass)
  assign(run, share, envir = kept_shares)
  TRUE
}

# A pass's Y sums on a share before its first chunk: the level sums of the Y codes and of the
# Y's squared distances to them, and the count of labelled rows per unit.
zero_y_pass <- function(levels, ncodes, npy) {
  list(ysums = zero_level_sums(length(levels$y), ncodes, npy),
       ytraces = zero_level_sums(length(levels$ytrace), 1L, 1L), ycounts = integer(ncodes))
}

# The Y sums with one chunk's rows added (y, their Y; winners, their units). A row without a
# label (NA in its Y) counts in none of them: it has taken part through its pattern alone.
add_labelled_y <- function(ypass, y, winners, ycodes, levels) {
  labelled <- replace(winners, unlabelled_rows(y), NA_integer_)
  counted <- ifelse(is.na(labelled), NA_integer_, 1L)
  ypass$ysums <- add_level_sums(ypass$ysums, y, labelled, levels$y)
  ypass$ytraces <- add_level_sums(ypass$ytraces, matrix(row_distances(y, ycodes, labelled, levels$yscale)),
                                  counted, levels$ytrace)
  ypass$ycounts <- ypass$ycounts + tabulate(labelled, nbins = length(ypass$ycounts))
  ypass
}

# The rows of Y (a matrix) without a label: those holding NA; and Y without them.
unlabelled_rows <- function(y) which(rowSums(is.na(y)) > 0)
labelled_y <- function(y) y[rowSums(is.na(y)) == 0, , drop = FALSE]

# The sums of the last pass, handed over once.
take_share_sums <- function(run) {
  share <- get(run, envir = kept_shares)
  sums <- share$pass
  share$pass <- NULL
  assign(run, share, envir = kept_shares)
  sums
}

# --- the fused winner search of a supervised map, as the XY-fused trainers search ---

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
  result[complete, ] <- similarity(complete, target$codes, target$code_norms)
  for (group in groups) {
    masked <- without_positions(target$codes, group$positions)
    result[group$rows, ] <- similarity(group$rows, masked, c_norms(masked, target$weights, target$width))
  }
  result
}

# The code of smallest fused distance for every row: X distances 1 - similarity and Y distances,
# each scaled by rows, then xweight * X + (1 - xweight) * Y. The first strictly smallest below
# the largest double wins; NaN never does; a row that none wins has winner NA.
fused_winners <- function(rows, norms, groups, y, target, fused) {
  xdist <- scaled_by_rows(1 - code_similarities(rows, norms, groups, target))
  ydist <- scaled_by_rows(y_distances(y, fused$ycodes, fused$distance))
  distance <- x_alone_where_unlabelled(xdist * fused$xweight + (1 - fused$xweight) * ydist, xdist, y)
  best <- rep(.Machine$double.xmax, nrow(rows))
  winners <- rep(NA_integer_, nrow(rows))
  for (k in seq_len(ncol(distance))) {
    better <- which(distance[, k] < best)
    best[better] <- distance[better, k]
    winners[better] <- k
  }
  winners
}

# The fused distances with the rows that have no label (NA in their Y) at their X distances
# alone, by which they find their winners.
x_alone_where_unlabelled <- function(distance, xdist, y) {
  unlabelled <- unlabelled_rows(y)
  if (length(unlabelled)) distance[unlabelled, ] <- xdist[unlabelled, , drop = FALSE]
  distance
}

# --- the caller's side of the cluster ---

# The caller of a run holds the rows once (or, with shards, none of them) beside arrays of the
# size of the codes, so its garbage is collected whenever it adds up to a few such arrays, or to
# a few rounds of rows sent (8 MB), whichever is more; a young collection takes well under a
# millisecond, a few per pass.
caller_garbage_budget <- function(ncodes, npoints) max(2^23, 8 * 8 * as.double(ncodes) * npoints)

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
# sends every worker that has rows left its next piece, and the pieces of a round add up to the
# caller's garbage budget (8 MB), each at most 2 MB, so that the caller holds that besides the
# data while the workers take theirs in at the same time. Pieces much smaller than that cost
# more in round trips than in bytes (15 workers at 140 KB a piece took six times as long as at
# 530 KB). The workers cut their rows into chunks later. The copies that sending leaves behind
# are collected as they add up (garbage_collector).
send_shares <- function(workers, data) {
  nrows <- nrow(data)
  nodes <- workers$nodes
  shares <- if (is.null(nodes)) list(seq_len(nrows)) else parallel::splitIndices(nrows, length(nodes))
  budget <- caller_garbage_budget(0, 0)
  piece_rows <- rows_per_chunk(ncol(data), bytes_per_row = 8 * as.double(ncol(data)),
                               budget = min(2^21, budget / length(shares)))
  pieces <- lapply(shares, function(rows) lapply(row_chunks(length(rows), piece_rows), function(k) rows[k]))
  garbage <- garbage_collector(budget)
  for (round in seq_len(max(lengths(pieces)))) {
    active <- which(lengths(pieces) >= round)
    each <- lapply(active, function(k) data[pieces[[k]][[round]], , drop = FALSE])
    bytes <- utils::object.size(each)
    call_workers(workers, nodes[active], "receiving its rows", "keep_chunk", workers$run,
                 each = each)
    rm(each)
    garbage(2 * bytes)                 # the pieces and their messages
  }
  invisible(TRUE)
}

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
# columns, their norms in row order, each worker's count, the rows that miss values, the largest
# magnitude of any value, and the levels of the exact sums.
batch_summary <- function(workers, lags, chunk_rows) {
  found <- call_workers(workers, workers$nodes, "computing the norms of its rows",
                        "share_summary", workers$run, lags$weights, lags$width, chunk_rows)
  counts <- vapply(found, `[[`, 0, "nrows")
  row_names <- lapply(found, `[[`, "row_names")
  nrows <- sum(counts)
  starts <- cumsum(c(0, counts))
  missing_rows <- unlist(lapply(seq_along(found), function(k) starts[k] + found[[k]]$missing_rows))
  range <- merge_magnitude_ranges(lapply(found, `[[`, "range"))
  list(nrows = nrows, columns = found[[1L]]$columns, counts = counts,
       row_names = if (all(lengths(row_names) == counts)) unlist(row_names),
       norms = unlist(lapply(found, `[[`, "norms")),
       missing_rows = as.integer(missing_rows), largest = range[["largest"]],
       levels = list(values = sum_levels(range, nrows), missing = length(missing_rows) > 0L,
                     trace = trace_levels(found[[1L]]$npoints, nrows)))
}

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
  found <- if (similarity) list(unit = unlist(lapply(answers, `[[`, "unit")),
                                similarity = unlist(lapply(answers, `[[`, "similarity")))
           else list(unit = unlist(answers))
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
batch_sums <- function(workers, codes, code_norms, levels, doing, fused = NULL) {
  call_workers(workers, workers$nodes, doing, "share_sums", workers$run, codes, code_norms,
               levels, fused)
  budget <- caller_garbage_budget(nrow(codes), ncol(codes))
  garbage <- garbage_collector(budget)
  nodes <- seq_len(max(1L, length(workers$nodes)))
  answer <- 8 * (nrow(codes) * (ncol(codes) * (length(levels$values) + levels$missing) +
                                if (is.null(fused)) 0 else ncol(fused$ycodes) * length(levels$y)) +
                 2 * length(levels$trace))
  total <- NULL
  for (group in split(nodes, (nodes - 1L) %/% max(1L, floor(budget / answer)))) {
    answers <- call_workers(workers, workers$nodes[group], doing, "take_share_sums", workers$run)
    for (sums in answers) {
      total <- if (is.null(total)) sums
               else Map(function(a, b) if (is.list(a)) merge_level_sums(list(a, b)) else a + b, total, sums)
    }
    bytes <- utils::object.size(answers)
    rm(answers, sums)
    garbage(2 * bytes)            # the messages and the totals before
  }
  rounded <- function(field) round_level_sums(total[[field]])
  won <- list(sums = rounded("sums"), trace = drop(rounded("traces")), counts = total$counts)
  if (levels$missing) won$present <- total$counts - total$absent
  if (!is.null(fused)) won$y <- list(sums = rounded("ysums"), trace = drop(rounded("ytraces")), counts = total$ycounts)
  bytes <- utils::object.size(total)
  rm(total)
  garbage(4 * bytes)                  # the level sums and the rounding's work arrays
  won
}

# Sends every worker the Y of its rows; the levels of Y's exact sums, added to 'levels'.
send_y <- function(workers, values, counts, levels) {
  ends <- cumsum(counts)
  slices <- lapply(seq_along(counts), function(k) values[(ends[k] - counts[k] + 1L):ends[k], , drop = FALSE])
  call_workers(workers, workers$nodes, "receiving the Y of its rows", "keep_y", workers$run,
                     each = slices)
  c(levels, list(y = sum_levels(magnitude_range(labelled_y(values)), nrow(values)),
                 ytrace = trace_levels(ncol(values), nrow(values))))
}

# Y for train_batch, whose rows may be unlabelled: a row whose Y holds NA (an NA class, or NA in
# any column) takes part through its pattern alone, in the winner search and the codes' sums,
# while its Y counts in none of the Y codes' sums or counts. Y is checked as train_xyf checks it,
# with those rows given a stand-in label (the first class, FALSE or 0), and their values are NA
# again afterwards, which is how the workers know them ('unlabelled' lists them). With every row
# labelled this is prepare_y's Y, unchanged.
batch_y <- function(y, nobj, ydistance) {
  if (is.character(y) && is.null(dim(y))) y <- factor(y)
  y <- y_as_factor_or_matrix(y, "data")
  unlabelled <- if (is.factor(y)) which(is.na(y)) else if (is.matrix(y)) unlabelled_rows(y) else integer(0)
  if (!length(unlabelled)) return(c(prepare_y(y, nobj, ydistance, "data"), list(unlabelled = integer(0))))
  if (length(unlabelled) == NROW(y)) {
    argument_error("y", "is NA in every row: a supervised map needs some rows whose Y is known (rows with NA in 'y' are trained on their pattern alone)")
  }
  if (is.factor(y)) y[unlabelled] <- levels(y)[1L] else y[is.na(y)] <- if (is.logical(y)) FALSE else 0
  yb <- prepare_y(y, nobj, ydistance, "data")
  yb$values[unlabelled, ] <- NA_real_
  yb$unlabelled <- unlabelled
  yb
}

# The first Y codes, the Y of the rows drawn for the first codes; a row without a label gives
# the mean Y of the labelled rows (for classes, their shares).
first_ycodes <- function(values, rows) {
  ycodes <- values[rows, , drop = FALSE]
  blank <- unlabelled_rows(ycodes)
  if (length(blank)) ycodes[blank, ] <- rep(colMeans(labelled_y(values)), each = length(blank))
  ycodes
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
  garbage <- garbage_collector(caller_garbage_budget(ncodes, ncol(codes)))
  for (w in which(won$counts > 0L)) {
    near <- which(weights[w, ] > 0)
    h <- weights[w, near]
    numerator[near, ] <- numerator[near, , drop = FALSE] + h * rep(won$sums[w, ], each = length(near))
    if (by_position) {
      denominator[near, ] <- denominator[near, , drop = FALSE] + h * rep(won$present[w, ], each = length(near))
    } else {
      denominator[near] <- denominator[near] + h * won$counts[w]
    }
    garbage((3 + 3 * by_position) * 8 * as.double(length(near)) * ncol(codes))   # the terms of the updates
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
# by the number of rows. The workers sum the squared differences of the rows taken times
# 'scale' (row_distances), exactly, so the total is the same for any partition; the root is
# scaled back here.
batch_change <- function(won, scale, npoints, nrows) {
  sqrt(won$trace / npoints) / scale / nrows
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

# The first codes: distinct rows drawn with R's RNG, from the caller's data or from the workers,
# the same rows either way ('extra', Y, counts in telling rows apart). Returns the codes and the
# rows' numbers. Rows that miss values are drawn only when the complete rows are too few, and
# their gaps are then filled along the pattern (fill_gaps_along).
batch_first_codes <- function(workers, rows, summary, ncodes, extra = NULL) {
  rows_at <- if (!is.null(rows)) function(numbers) rows[numbers, , drop = FALSE]
             else function(numbers) batch_rows(workers, summary$counts, numbers)
  first <- initial_rows(rows_at, summary$norms, ncodes, "data", extra = extra,
                        exclude = summary$missing_rows)
  list(codes = fill_gaps_along(rows_at(first)), rows = first)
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

# The first codes spread along the rows' principal directions (init.R), which need the rows on
# the caller's side; with 'y', the first Y codes too.
batch_linear_codes <- function(rows, grid, y = NULL) {
  if (is.null(rows)) {
    argument_error("init", "\"linear\" needs the rows on the caller's side; with shards, leave it out (random rows) or pass 'codes'")
  }
  linear_codes(rows, grid, y = y)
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
                        xweight = 0.5, ycodes = NULL, ydistance = NULL, init = c("random", "linear")) {
  given <- batch_data(data)
  rm(data)
  init <- check_init(init, codes)
  supervised <- !is.null(y)
  if (supervised) {
    ydistance <- check_ydistance(ydistance)
    xweight <- check_number(xweight, "xweight", 0, 1)
    check_code_pair(codes, ycodes)
    if (!is.null(given$rows)) yb <- batch_y(y, nrow(given$rows), ydistance)
  } else if (!is.null(ycodes)) {
    argument_error("ycodes", "are the first Y codes of a supervised map: give them with 'y'")
  }
  grid <- check_grid(grid)
  passes <- check_passes(passes)
  radius <- if (is.null(radius)) default_radius(grid) else check_number(radius, "radius", 0, Inf)
  ncodes <- nrow(grid$coords)
  cluster <- check_cluster(cluster)
  progress <- check_flag(progress, "progress")
  sent <- !is.null(given$rows)
  if (sent) shape <- check_batch_shape(ncol(given$rows), window, ncodes, chunk_rows, codes)
  else if (!is.null(chunk_rows)) check_chunk_rows(chunk_rows, 1L)

  seed <- saved_seed()
  finished <- FALSE
  on.exit(if (!finished) restore_seed(seed))
  workers <- start_workers(cluster, if (sent) nrow(given$rows) else length(given$shards))
  load_workers(workers)
  on.exit(drop_shares(workers), add = TRUE)
  if (sent) {
    send_shares(workers, given$rows)
  } else {
    npoints <- load_worker_shards(workers, given$shards)
    shape <- check_batch_shape(npoints, window, ncodes, chunk_rows, codes)
  }
  lags <- shape$lags
  codes <- shape$codes
  summary <- batch_summary(workers, lags, shape$chunk_rows)
  nobj <- summary$nrows
  check_norms(summary$norms, "data")
  if (supervised) {
    if (is.null(given$rows)) yb <- batch_y(y, nobj, ydistance)
    rm(y)
    check_grid_size(ncodes, ncol(yb$values))
  }
  if (init == "linear") {
    start <- batch_linear_codes(given$rows, grid, if (supervised) yb$values)
    codes <- start$codes
    if (supervised) ycodes <- start$ycodes
  } else if (is.null(codes)) {
    first <- batch_first_codes(workers, given$rows, summary, ncodes, if (supervised) yb$values)
    codes <- first$codes
    if (supervised) ycodes <- first_ycodes(yb$values, first$rows)
  } else if (supervised) {
    ycodes <- given_ycodes(ycodes, ncodes, yb)
  }
  check_norms(c_norms(scale_rows(codes), lags$weights, lags$width), "codes")
  if (supervised) {
    summary$levels <- send_y(workers, yb$values, summary$counts, summary$levels)
    ylargest <- max(abs(labelled_y(yb$values)))
    nlabelled <- nobj - length(yb$unlabelled)
  }

  training <- data.frame(phase = "batch", passes = passes, rate_first = NA_real_,
                         rate_last = NA_real_, radius = radius)
  if (progress) open_phase(training, 1L, 1L)
  thresholds <- batch_thresholds(passes, radius)
  changes <- matrix(0, passes, 1L + supervised, dimnames = list(NULL, c("x", if (supervised) "y")))
  for (pass in seq_len(passes)) {
    if (progress) pass_mark(pass, passes)
    summary$levels$scale <- trace_scale(summary$largest, codes)
    if (supervised) summary$levels$yscale <- trace_scale(ylargest, ycodes)
    code_norms <- c_norms(codes, lags$weights, lags$width)
    fused <- if (supervised) list(ycodes = ycodes, xweight = xweight, distance = yb$distance)
    won <- batch_sums(workers, codes, code_norms, summary$levels,
                      sprintf("finding the winners of pass %d of %d", pass, passes), fused)
    weights <- neighbourhood_weights(grid$distances, thresholds[pass])
    changes[pass, 1L] <- batch_change(won, summary$levels$scale, ncol(codes), nobj)
    codes <- batch_codes(codes, won, weights)
    if (supervised) {
      changes[pass, 2L] <- batch_change(won$y, summary$levels$yscale, ncol(ycodes), nlabelled)
      ycodes <- batch_codes(ycodes, won$y, weights)
    }
  }
  if (progress) close_phase(training, 1L, 1L)
  code_norms <- c_norms(codes, lags$weights, lags$width)
  fit <- batch_winners(workers, codes, code_norms, nobj, "mapping the rows onto the trained map",
                       similarity = TRUE)
  codes <- named_codes(codes, summary$columns)
  map <- new_map(codes, grid, lags$weights, changes, fit, summary$row_names,
                 training, y = if (supervised) trained_y(ycodes, xweight, yb))
  finished <- TRUE
  map
}
