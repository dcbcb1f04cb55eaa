# The batch trainer's store on a worker (and on the caller without a cluster): the share of the
# rows a run keeps there, cut into chunks as the library reads them, each pass's work on it, and
# its removal when the run ends (drop_shares, from the caller).

# The shares of the rows that a process keeps between the calls of a run, by run. On a worker
# it holds the rows sent to it; without a cluster, the caller's own single share.
kept_shares <- new.env(parent = emptyenv())

# Drops what a run keeps here.
drop_share <- function(run) {
  if (exists(run, envir = kept_shares, inherits = FALSE)) rm(list = run, envir = kept_shares)
  TRUE
}

# Removes what the run keeps from the workers; skipped when answers are unread, since a call
# would then read an old answer. Never raises: it runs while the run ends, well or not.
drop_shares <- function(workers) {
  close_exchange(workers)
  if (is.null(workers$nodes)) return(invisible(drop_share(workers$run)))
  if (!workers$in_step) {
    if (isTRUE(workers$lost)) return(invisible(FALSE))        # the error has said so
    warning("'cluster' was left with unread answers of its workers (the run was interrupted or a worker was lost while they worked); it cannot be used any more: stop it with parallel::stopCluster()",
            call. = FALSE)
    return(invisible(FALSE))
  }
  tryCatch(parallel::clusterCall(workers$nodes, on_worker, "drop_share", workers$run),
           error = function(e) NULL)
  invisible(TRUE)
}

# Appends rows (a matrix, one row per pattern) to the run's share; they wait there until they
# make a whole chunk of chunk_rows rows (all of them, with chunk_rows NULL, until share_summary
# cuts the last chunks), so that a share never holds its rows twice.
keep_chunk <- function(rows, run, chunk_rows = NULL) {
  share <- if (exists(run, envir = kept_shares, inherits = FALSE)) get(run, envir = kept_shares)
           else list(chunks = list(), scaled = list(), groups = list(), nrows = integer(), ranges = list(),
                     row_names = list(), columns = colnames(rows), pending = list())
  share$pending[[length(share$pending) + 1L]] <- rows
  rm(rows)
  if (!is.null(chunk_rows)) share <- flush_pending(share, chunk_rows, whole_only = TRUE)
  assign(run, share, envir = kept_shares)
  TRUE
}

# A chunk is kept as the library reads it, one pattern after another (a matrix with one column
# per pattern, which the winner search, the norms and the pass's distances read as they are, and
# whose transpose the level sums cut), with its missing values as 0 and the groups of rows that
# miss the same positions (missing.R), so that its sums and norms are those of the values present.
# Rows of extreme scale are searched brought into range by a power of two (scale_rows), as
# mapping brings them, and summed as they are: a chunk that holds such rows keeps that scaled copy
# too (NULL when it is the chunk itself). The magnitude range of its values says which levels of
# the exact sums its rows reach (chunk_levels).
add_chunk <- function(share, rows) {
  k <- length(share$chunks) + 1L
  share$groups[k] <- list(missing_groups(rows))
  rows <- zero_missing(rows)
  if (!is.double(rows)) storage.mode(rows) <- "double"
  scaled <- scale_rows(rows)
  share$chunks[[k]] <- t(rows)
  share$scaled[k] <- list(if (!identical(scaled, rows)) t(scaled))
  share$nrows[k] <- nrow(rows)
  share$ranges[[k]] <- magnitude_range(rows)
  share$row_names[k] <- list(rownames(rows))
  share
}

# The rows of chunk k as the winner search takes them: brought into range where they need it.
searched_chunk <- function(share, k) {
  if (is.null(share$scaled[[k]])) share$chunks[[k]] else share$scaled[[k]]
}

# The waiting rows cut into chunks of chunk_rows rows (the last one shorter; with whole_only, the
# rows short of a whole chunk wait on), each kept as the library reads it, one pattern after
# another; a piece is dropped once cut, and only the rows left over from one piece are copied to
# join the next.
flush_pending <- function(share, chunk_rows, whole_only = FALSE) {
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
  share$pending <- list()
  if (!is.null(left)) {
    if (whole_only) share$pending <- list(left)
    else share <- add_chunk(share, left)
  }
  share
}

# The rows of one shard: a function's value, or the matrix saved in an .rds file of that name.
# A file that is missing or cannot be read, and a function that fails, are named as the shard,
# with R's reason; for a function, with the names it reads from the caller's global environment
# ('globals', caller_globals) that are not here.
shard_rows <- function(shard, k, globals = character(0)) {
  name <- shard_name(shard, k)
  if (!is.function(shard) && !file.exists(shard)) {
    argument_error(name, "names no file on the worker's machine (%s)", Sys.info()[["nodename"]])
  }
  reason <- function(e) sub("\\s+$", "", conditionMessage(e))
  rows <- if (is.function(shard)) {
    tryCatch(shard(), error = function(e) shard_failure(name, shard, reason(e), globals))
  } else if (dir.exists(shard)) {
    argument_error(name, "names a folder, not an .rds file, on the worker's machine (%s)", Sys.info()[["nodename"]])
  } else {
    tryCatch(suppressWarnings(readRDS(shard)), error = function(e) {
      argument_error(name, "names a file that cannot be read as an .rds file on the worker's machine (%s): %s",
                     Sys.info()[["nodename"]], reason(e))
    })
  }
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
# count, names, columns and norms, which of them miss values (numbered within the share) and how
# many positions each of those misses, and the magnitude range of the values, from which the
# levels of the exact sums follow. Rows that miss more than max_missing of their positions are
# kept apart (left_out, by chunk): they win no unit in any pass.
share_summary <- function(run, weights, width, chunk_rows, max_missing = 1) {
  share <- flush_pending(get(run, envir = kept_shares), chunk_rows)
  npoints <- length(share$chunks[[1L]]) %/% share$nrows[1L]
  share$weights <- weights
  share$width <- width
  share$left_out <- lapply(share$groups, function(groups) {
    beyond <- Filter(function(group) length(beyond_limit(npoints - length(group$positions), npoints, max_missing)), groups)
    sort(unlist(lapply(beyond, `[[`, "rows")))
  })
  collect <- garbage_collector()
  share$norms <- lapply(seq_along(share$chunks), function(k) {
    norms <- c_norms_by_row(searched_chunk(share, k), share$nrows[k], npoints, weights, width)
    collect(8 * as.double(length(share$chunks[[k]])))       # .C's copy of the chunk
    norms
  })
  assign(run, share, envir = kept_shares)
  starts <- cumsum(c(0L, share$nrows))
  missing <- lapply(seq_along(share$groups), function(k) {
    groups <- share$groups[[k]]
    rows <- as.integer(unlist(lapply(groups, `[[`, "rows")))
    counts <- rep(vapply(groups, function(group) length(group$positions), 0L), lengths(lapply(groups, `[[`, "rows")))
    list(rows = starts[k] + sort(rows), counts = counts[order(rows)])
  })
  list(nrows = sum(share$nrows), npoints = npoints, columns = share$columns,
       row_names = unlist(share$row_names), norms = unlist(share$norms),
       missing_rows = as.integer(unlist(lapply(missing, `[[`, "rows"))),
       missing_counts = as.integer(unlist(lapply(missing, `[[`, "counts"))),
       range = merge_magnitude_ranges(share$ranges))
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

# The winners of chunk k against a target (mapping_target), and their similarities, for its rows
# that miss no value; rows that miss values are left NA here (share_found).
chunk_winners <- function(share, k, target) {
  chunk <- searched_chunk(share, k)
  norms <- share$norms[[k]]
  groups <- share$groups[[k]]
  if (!length(groups)) return(assign_in_pieces(chunk, norms, target))
  complete <- setdiff(seq_along(norms), unlist(lapply(groups, `[[`, "rows")))
  fit <- list(unit = rep(NA_integer_, length(norms)), similarity = rep(NA_real_, length(norms)))
  if (length(complete)) {
    found <- assign_in_pieces(chunk[row_values(complete, target$npoints)], norms[complete], target)
    fit$unit[complete] <- found$unit
    fit$similarity[complete] <- found$similarity
  }
  fit
}

# The winners and similarities of every chunk of the share (a list, one per chunk): the rows that
# miss no value chunk by chunk, then the rows that miss values mask by mask, each mask's target
# (the codes with those positions left out, and their norms) made once for all the chunks that
# hold rows missing them. Rows that miss values win by the similarity over the positions they
# have; the rows left out (beyond max_missing, share_summary) win none. 'collect' counts the
# garbage of each chunk.
share_found <- function(share, target, collect = function(bytes) NULL) {
  found <- lapply(seq_along(share$chunks), function(k) {
    fit <- chunk_winners(share, k, target)
    collect(2 * 8 * as.double(length(share$chunks[[k]])))   # the pieces searched and .C's copies
    fit
  })
  masks <- unlist(lapply(seq_along(share$groups), function(k) {
    lapply(share$groups[[k]], function(group) {
      group$rows <- setdiff(group$rows, share$left_out[[k]])
      if (length(group$rows)) c(group, list(chunk = k))
    })
  }), recursive = FALSE)
  masks <- Filter(Negate(is.null), masks)
  if (!length(masks)) return(found)
  keys <- vapply(masks, function(group) paste(group$positions, collapse = ","), "")
  for (same in split(seq_along(masks), factor(keys, levels = unique(keys)))) {
    masked <- masked_assignment_target(target, masks[[same[1L]]]$positions)
    for (m in same) {
      k <- masks[[m]]$chunk
      rows <- masks[[m]]$rows
      fit <- assign_in_pieces(searched_chunk(share, k)[row_values(rows, target$npoints)],
                              share$norms[[k]][rows], masked)
      found[[k]]$unit[rows] <- fit$unit
      found[[k]]$similarity[rows] <- fit$similarity
    }
  }
  found
}

share_target <- function(share, codes, code_norms) {
  mapping_target(codes, code_norms, share$weights, share$width)
}

# The winner of every row of the share (NA where no similarity is above 0), and with
# 'similarity' also the best similarities. The codes are transposed once for all chunks.
share_winners <- function(run, codes, code_norms, similarity = FALSE) {
  share <- get(run, envir = kept_shares)
  target <- share_target(share, codes, code_norms)
  found <- share_found(share, target, garbage_collector())
  if (!similarity) return(bind_fits(found, "unit")$unit)
  bind_fits(found)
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
# the differences (so rows far from 0 lose nothing to cancellation): for rows of Y (a matrix, one
# row per pattern) added one column at a time. Rows and codes are taken times 'scale', a power
# of two that keeps the squares in range. Rows without a winner give NA.
row_distances <- function(rows, codes, winners, scale) {
  row_squares(rows * scale - codes[winners, , drop = FALSE] * scale)
}

# The same for a kept chunk (one column per pattern) against the codes laid out alike
# ('codes_by_column', one column per code): the differences of each column, taken times 'scale'
# (which gives the bits of the scaled rows less the scaled codes, but where those would round
# below the smallest normal double), with the positions a row misses set to 0, and their sum of
# squares as the library's norm of lag 0 alone, squared. A row's value is its own, whatever
# chunk it comes in. Rows without a winner give a value that is never counted. The differences
# are formed in the codes' gathered copy, and scaled there.
column_distances <- function(chunk, codes_by_column, winners, scale, groups = list()) {
  differences <- (chunk - codes_by_column[, replace(winners, is.na(winners), 1L), drop = FALSE]) * scale
  for (group in groups) differences[group$positions, group$rows] <- 0
  c_norms_by_row(differences, ncol(chunk), nrow(chunk), 1, 1L)^2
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
# of their Y to the Y codes) are summed exactly too, over all rows, into a 1 x 1 level sum, and
# so are the rows' WCC similarities to their winning codes.
# A chunk is read where it is kept; only its transpose for the level sums and the differences
# for the distances are formed, one chunk at a time, and only the levels its values reach are cut.
# Once few rows change their winner from one pass to the next, the per-unit level sums of the
# last pass are kept and moved instead (moving_rows): only the rows that changed are cut.
share_sums <- function(run, codes, code_norms, levels, fused = NULL) {
  share <- get(run, envir = kept_shares)
  ncodes <- nrow(codes)
  npoints <- ncol(codes)
  last <- share$last_pass
  moving <- moving_rows(last, levels$values)
  sums <- if (moving) last$sums else zero_level_sums(length(levels$values), ncodes, npoints)
  all_winners <- vector("list", length(share$chunks))
  moved <- 0
  traces <- zero_level_sums(length(levels$trace), 1L, 1L)
  similarities <- zero_level_sums(length(levels$similarity), 1L, 1L)
  absent <- if (levels$missing) matrix(0, ncodes, npoints)
  if (!is.null(fused)) ypass <- zero_y_pass(levels, ncodes, ncol(fused$ycodes))
  counts <- integer(ncodes)
  target <- share_target(share, codes, code_norms)
  codes_by_column <- t(codes)
  used <- rep(FALSE, length(levels$values))
  if (!identical(share$cut_sigmas, levels$values)) share <- keep_level_cuts(share, levels$values)
  # a pass leaves about six times its rows in garbage: collected a few times a pass, in steps a
  # small share of a large share of rows
  collect <- garbage_collector(4 * chunk_memory())
  # rows that miss values are searched mask by mask over all chunks first (share_found); the
  # others chunk by chunk, each just before its sums, which then read it while it is still in
  # the cache
  masked <- any(lengths(share$groups) > 0L)
  found <- if (is.null(fused) && masked) share_found(share, target, collect)
  for (k in seq_along(share$chunks)) {
    chunk <- share$chunks[[k]]
    groups <- share$groups[[k]]
    fit <- if (!is.null(found)) found[[k]]
           else if (is.null(fused)) chunk_winners(share, k, target)
           else fused_winners(t(searched_chunk(share, k)), share$norms[[k]], groups, share$y[[k]],
                              target, fused)
    fit$unit[share$left_out[[k]]] <- NA_integer_
    winners <- fit$unit
    reached <- chunk_levels(levels$values, share$ranges[[k]])
    used[reached] <- TRUE
    changed <- if (!is.null(last)) which(changed_units(last$winners[[k]], winners))
    moved <- moved + length(changed)
    all_winners[[k]] <- winners
    if (moving) {
      if (length(changed)) sums <- move_level_sums(sums, chunk, changed, last$winners[[k]], winners, levels$values, reached)
    } else {
      # added in place (add_level_part would copy the level's sums)
      for (part in level_parts(t(chunk), winners, levels$values, reached, share$cuts[[k]], ncodes)) {
        level <- part$level
        if (is.null(part$cells)) sums[[level]][part$units, ] <- sums[[level]][part$units, , drop = FALSE] + part$sums
        else sums[[level]][part$cells] <- sums[[level]][part$cells] + part$values
      }
    }
    won <- which(winners > 0L)
    traces <- add_level_total(traces, column_distances(chunk, codes_by_column, winners, levels$scale, groups)[won],
                              levels$trace)
    similarities <- add_level_total(similarities, fit$similarity[won], levels$similarity)
    if (levels$missing) absent <- add_absent_counts(absent, groups, length(winners), winners)
    if (!is.null(fused)) ypass <- add_labelled_y(ypass, share$y[[k]], winners, fused$ycodes, levels)
    counts <- counts + unit_counts(winners, ncodes)
    # .C's copies of the chunk and the codes for the search, the differences and .C's copy of
    # them; summed, the transpose, the first level's parts and the rest; moved, the rows cut
    # out, their transpose and parts, and each level's sums of them and the units' sums they
    # change, taken out and added
    searched <- 3 * as.double(length(chunk)) + length(codes)
    collect(8 * (searched + if (!moving) 3 * as.double(length(chunk))
                            else npoints * length(changed) * (2 + 2 * length(reached)) +
                                 4 * length(reached) * min(ncodes, length(changed)) * as.double(npoints)))
  }
  # after a first pass every row counts as moved (from no unit): the second pass sums afresh
  share$last_pass <- list(winners = all_winners, sums = sums, sigmas = levels$values,
                          moved = if (is.null(last)) 1 else moved / sum(share$nrows))
  sums[!used] <- list(NULL)
  # cut to what is handed over here, so that its copies, and any garbage collection they set
  # off, fall in the workers' parallel work rather than in the caller's wait for the answers
  share$pass <- handed_sums(c(list(sums = sums, traces = traces, similarities = similarities, counts = counts),
                              if (levels$missing) list(absent = absent),
                              if (!is.null(fused)) ypass))
  assign(run, share, envir = kept_shares)
  TRUE
}

# Whether a pass moves the last pass's level sums (move_level_sums) rather than summing every
# row again: when the last pass kept them, on the same levels, and at most this share of the rows
# changed their winner in it. A moved row is cut once and summed twice (its parts leave one unit
# and join another), so moving half of the rows still costs less than summing them all; the last
# pass's share of moved rows foretells this pass's. Measured on 20000 x 1000 rows, 10 x 10 codes:
# a pass that moves a share f of the rows costs about 0.27 + 0.22 f seconds, one that sums them
# all 0.41, so moving pays up to about 0.6.
moving_rows <- function(last, sigmas) {
  !is.null(last) && identical(last$sigmas, sigmas) && last$moved <= moved_rows_share
}

moved_rows_share <- 1 / 2

# Which rows have another winner than in the last pass (NA, no winner, counting as a unit of its own).
changed_units <- function(before, after) {
  xor(is.na(before), is.na(after)) | (!is.na(before) & !is.na(after) & before != after)
}

# The level sums of a pass with some rows of a chunk moved from their last winners ('before') to
# their new ones ('after'; NA, no unit, in either): their parts taken out of the sums of the
# units they left, then added to those of the units they joined. Exact: every sum along the way
# is the sum of the parts of a set of rows, which level sums hold exactly (exact_sums.R), so the
# sums come out bit for bit as if every row had been summed again. The rows' parts are those
# level_parts gives (a value's parts do not depend on the rows cut with it).
move_level_sums <- function(sums, chunk, changed, before, after, sigmas, reached) {
  parts <- cut_levels(t(chunk[, changed, drop = FALSE]), sigmas, reached)
  left <- replace(before[changed], is.na(before[changed]), 0L)
  joined <- replace(after[changed], is.na(after[changed]), 0L)
  for (i in seq_along(reached)) {
    level <- reached[i]
    out <- sums_by_winner(parts[[i]], left)
    sums[[level]][out$units, ] <- sums[[level]][out$units, , drop = FALSE] - out$sums
    into <- sums_by_winner(parts[[i]], joined)
    sums[[level]][into$units, ] <- sums[[level]][into$units, , drop = FALSE] + into$sums
  }
  sums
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
  won <- which(labelled > 0L)
  ypass$ysums <- add_level_sums(ypass$ysums, y, labelled, levels$y)
  ypass$ytraces <- add_level_total(ypass$ytraces, row_distances(y[won, , drop = FALSE], ycodes, labelled[won], levels$yscale),
                                   levels$ytrace)
  ypass$ycounts <- ypass$ycounts + unit_counts(labelled, length(ypass$ycounts))
  ypass
}

# The share with the levels of every chunk that few of its values reach cut once for the run
# (level_cuts), on the levels of the run's sums ('sigmas').
keep_level_cuts <- function(share, sigmas) {
  collect <- garbage_collector()
  share$cuts <- lapply(seq_along(share$chunks), function(k) {
    reached <- chunk_levels(sigmas, share$ranges[[k]])
    cuts <- if (length(reached)) level_cuts(t(share$chunks[[k]]), sigmas, reached) else list()
    collect(4 * 8 * as.double(length(share$chunks[[k]])))   # the transpose and the parts cut from it
    cuts
  })
  share$cut_sigmas <- sigmas
  share
}

# Per-unit sums (a matrix, or a list of level matrices, NULL for a level of zeros) cut to the
# units that won rows ('won'): what a worker hands over of them. A matrix in which fewer than one
# value in four is not 0 (a level that few values reach, or the counts of values absent) goes as
# those values, their places in it ('at') and its width, a fraction of its bytes.
won_rows <- function(sums, won) {
  if (is.null(sums)) return(NULL)
  if (is.list(sums)) return(lapply(sums, won_rows, won))
  sums <- sums[won, , drop = FALSE]
  at <- which(sums != 0)
  if (length(at) >= length(sums) %/% 4L) return(sums)
  list(at = at, values = sums[at], ncol = ncol(sums))
}

# A pass's sums as they are handed over: per-unit figures only for the units the share's rows
# won, and no level that none of them reached.
handed_sums <- function(sums) {
  won <- which(sums$counts > 0L)
  for (field in intersect(c("sums", "absent", "ysums"), names(sums))) sums[[field]] <- won_rows(sums[[field]], won)
  sums$won <- won
  sums$counts <- sums$counts[won]
  if (!is.null(sums$ycounts)) sums$ycounts <- sums$ycounts[won]
  sums
}

# share_sums through the exchange's files (open_exchange): its arguments read from 'given', the
# sums handed over written to 'answer'.
share_sums_exchanged <- function(answer, run, given) {
  pass <- read_exchanged(given)
  share_sums(run, pass$codes, pass$code_norms, pass$levels, pass$fused)
  write_exchanged(take_share_sums(run), answer)
  TRUE
}

# The sums of the last pass (handed_sums), handed over once.
take_share_sums <- function(run) {
  share <- get(run, envir = kept_shares)
  sums <- share$pass
  share$pass <- NULL
  assign(run, share, envir = kept_shares)
  sums
}

# The sum of squares of every row, added one column at a time: each row's sum is the same
# whichever chunk of rows it comes in.
row_squares <- function(data) {
  squares <- numeric(nrow(data))
  for (m in seq_len(ncol(data))) squares <- squares + data[, m] * data[, m]
  squares
}
