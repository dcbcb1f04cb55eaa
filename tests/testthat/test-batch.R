# train_batch: the batch pass against a plain reference, the same bits on any cluster and chunk
# size, the start from R's RNG, lost workers, interrupts and bad arguments.

# Rows of very different sizes (factors 1e-3 to 1e3): the WCC winners do not depend on the size,
# but the rounded sums do depend on the order in which rows are added.
mixed <- small$x * 10^((seq_len(nrow(small$x)) %% 7L) - 3)
start <- mixed[c(1, 9, 17, 25, 5, 13), ]
lib <- dirname(getNamespaceInfo("kelvara", "path"))

# Column sums added one row after another, in row order.
row_order_sums <- function(x) {
  total <- numeric(ncol(x))
  for (i in seq_len(nrow(x))) total <- total + x[i, ]
  total
}

# The batch pass written out: winners by wccassign, each winner's rows summed exactly, then rounded
# (or as 'total_of' sums them), and every code the weighted mean over winners in unit order,
# weight 1 for the winner and share * exp(-d^2 / (2 t^2)) for a unit at distance d within the
# pass's threshold t (the run's schedule, held by its own test below).
reference_batch <- function(x, grid, weights, codes, passes, radius, total_of = exact_column_sums) {
  schedule <- kelvara:::batch_schedule(passes, radius)
  thresholds <- schedule$threshold
  for (pass in seq_len(passes)) {
    winners <- direct_assign(x, codes, weights)$unit
    new <- codes
    for (u in seq_len(nrow(codes))) {
      numerator <- numeric(ncol(x))
      denominator <- 0
      for (w in seq_len(nrow(codes))) {
        d <- grid$distances[w, u]
        rows <- which(winners == w)
        if (!length(rows) || d > thresholds[pass]) next
        total <- total_of(x[rows, , drop = FALSE])
        h <- if (d == 0) 1 else schedule$neighbour[pass] * exp(-d^2 / (2 * thresholds[pass]^2))
        numerator <- numerator + h * total
        denominator <- denominator + h * length(rows)
      }
      if (denominator > 0) new[u, ] <- numerator / denominator
    }
    codes <- new
  }
  codes
}

# Runs on a cluster worker: loads the package and makes its pass work do 'action' in the
# given call (a pass), to lose a worker or interrupt the caller at a known point.
arm_worker <- function(lib, pass, action) {
  loadNamespace("kelvara", lib.loc = c(lib, .libPaths()))
  counter <- new.env()
  counter$calls <- 0
  tracer <- substitute({
    assign("calls", get("calls", counter) + 1, envir = counter)
    if (get("calls", counter) == pass) action
  }, list(counter = counter, pass = pass, action = action))
  suppressMessages(trace("share_sums", tracer = tracer, where = asNamespace("kelvara"), print = FALSE))
  TRUE
}
environment(arm_worker) <- globalenv()

shares_left <- function(cluster) {
  unlist(parallel::clusterCall(cluster, function() ls(get("kept_shares", asNamespace("kelvara")))))
}

test_that("an unsupervised run falls to 1.05 over half its passes, then settles in rounds; a supervised one ends alone", {
  fall <- function(n, radius) if (n == 1) 1.05 else 1.05 + (radius - 1.05) * (n - seq_len(n)) / (n - 1)
  # passes, then each pass's threshold and neighbour share after the fall
  cases <- list(
    list(passes = 1, rounds = numeric(0), shares = numeric(0)),
    list(passes = 2, rounds = 1.05, shares = 3 / 8),
    list(passes = 7, rounds = c(0, 0, 1.05), shares = c(0, 0, 3 / 8)),
    list(passes = 12, rounds = c(0, 0, 1.05, 0, 0, 1.05), shares = c(0, 0, 1 / 4, 0, 0, 3 / 8)),
    list(passes = 17, rounds = c(0, 0, 0, 0, 1.05, 0, 0, 1.05), shares = c(0, 0, 0, 0, 1 / 4, 0, 0, 3 / 8)),
    list(passes = 30, rounds = c(0, 0, 0, 0, 1.05, rep(c(0, 0, 1.05), 3)),
         shares = c(rep(0, 4), 1 / 4, 0, 0, 1 / 4, 0, 0, 1 / 4, 0, 0, 3 / 8)),
    list(passes = 45, rounds = c(0, 0, 0, 0, 1.05, rep(c(0, 0, 1.05), 3)),
         shares = c(rep(0, 4), 1 / 4, 0, 0, 1 / 4, 0, 0, 1 / 4, 0, 0, 3 / 8)))
  for (case in cases) {
    schedule <- kelvara:::batch_schedule(case$passes, 4)
    falling <- case$passes - length(case$rounds)
    expect_identical(schedule$threshold, c(fall(falling, 4), case$rounds), info = case$passes)
    expect_identical(schedule$neighbour, c(rep(1, falling), case$shares), info = case$passes)
    expect_identical(unique(schedule$shape), "gaussian", info = case$passes)
  }
  # a radius below 1.05 bounds the settling passes too
  expect_identical(kelvara:::batch_schedule(7, 0.5)$threshold, c(rep(0.5, 4), 0, 0, 0.5))
  supervised <- kelvara:::batch_schedule(30, 4, supervised = TRUE)
  expect_identical(supervised$threshold, c(fall(25, 4), rep(0, 5)))
  expect_identical(unique(supervised$shape), "inverse")
  # the weights: the winner 1, within the threshold the share times the shape's fall-off
  d <- matrix(c(0, 1, 2, 1, 0, 1, 2, 1, 0), 3)
  expect_identical(kelvara:::neighbourhood_weights(d, 1.05, 1 / 4, "gaussian"),
                   ifelse(d == 0, 1, ifelse(d <= 1.05, 1 / 4 * exp(-d^2 / (2 * 1.05^2)), 0)))
  expect_identical(kelvara:::neighbourhood_weights(d, 2, 1, "inverse"), ifelse(d == 0, 1, 1 / (1 + d)))
  expect_identical(kelvara:::neighbourhood_weights(d, 0, 0, "gaussian"), diag(3))
})

test_that("a pass is the weighted mean of the exact sums of the rows around each unit's winners", {
  # in row order, 1e16 + 1 + 1 is 1e16; exactly, 1e16 + 2
  expect_identical(row_order_sums(matrix(c(1e16, 1, 1))), 1e16)
  expect_identical(exact_sum(c(1e16, 1, 1)), 1e16 + 2)
  weights <- lag_weights(20)
  for (passes in 1:3) {
    map <- train_batch(mixed, grid32, 20, passes = passes, radius = 2, codes = start)
    expected <- reference_batch(mixed, grid32, weights, start, passes, radius = 2)
    expect_identical(map$codes, expected, info = passes)
    # the fixture tells the orders of plain sums apart
    forward <- reference_batch(mixed, grid32, weights, start, passes, 2, total_of = row_order_sums)
    backward <- reference_batch(mixed, grid32, weights, start, passes, 2,
                                total_of = function(x) row_order_sums(x[rev(seq_len(nrow(x))), , drop = FALSE]))
    expect_false(identical(forward, backward), info = passes)
    expect_false(identical(forward, expected), info = passes)
  }
  expect_identical(kelvara:::check_map(map)$code_norms, direct_norms(map$codes, weights))
  expect_identical(map_patterns(map, mixed)$unit, unname(map$units))
  expect_identical(map_patterns(map, mixed)$similarity, map$similarity)
  expect_identical(check_map(map)$codes, map$codes)
  expect_identical(map$training, data.frame(phase = "batch", passes = 3L, rate_first = NA_real_,
                                            rate_last = NA_real_, radius = 2))
  expect_output(print(map), "A WCC map")
})

# Four workers, or the two that R CMD check allows when it limits the cores
# (_R_CHECK_LIMIT_CORES_); never more at a time.
max_workers <- local({
  limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(limit) && limit != "false") 2L else 4L
})

test_that("a cluster gives the serial map's bits for 1 to 4 workers and any chunk size", {
  serial <- train_batch(mixed, grid32, 20, passes = 4, codes = start)
  for (rows in c(1, 5, 32)) {
    expect_identical(train_batch(mixed, grid32, 20, passes = 4, codes = start, chunk_rows = rows),
                     serial, info = rows)
  }
  cluster <- parallel::makeCluster(max_workers)
  on.exit(parallel::stopCluster(cluster))
  for (nworkers in seq_len(max_workers)) for (rows in list(NULL, 5, 11)) {
    map <- train_batch(mixed, grid32, 20, passes = 4, codes = start,
                       cluster = cluster[seq_len(nworkers)], chunk_rows = rows)
    expect_identical(map, serial, info = sprintf("%d workers, chunk_rows %s", nworkers, format(rows)))
  }
  # a node listed twice is one worker
  for (nodes in list(c(1, 1), c(2, 1, 2, 1))) {
    expect_identical(train_batch(mixed, grid32, 20, passes = 4, codes = start, cluster = cluster[nodes]),
                     serial, info = paste(nodes, collapse = " "))
  }
  # more workers than rows: the spare ones get no share
  few <- if (max_workers > 3L) {
    list(x = mixed[1:3, ], grid = map_grid(2, 1), codes = start[1:2, ])
  } else {
    list(x = mixed[1, , drop = FALSE], grid = map_grid(1, 1), codes = start[1, , drop = FALSE])
  }
  expect_identical(train_batch(few$x, few$grid, 20, passes = 2, cluster = cluster, codes = few$codes),
                   train_batch(few$x, few$grid, 20, passes = 2, codes = few$codes))
  expect_length(shares_left(cluster), 0L)
})

test_that("a fork cluster gives the serial map's bits", {
  skip_if_not(.Platform$OS.type == "unix", "fork clusters need a unix")
  serial <- train_batch(mixed, grid32, 20, passes = 4, codes = start)
  forked <- parallel::makeForkCluster(2)
  on.exit(parallel::stopCluster(forked))
  expect_identical(train_batch(mixed, grid32, 20, passes = 4, codes = start, cluster = forked), serial)
})

test_that("workers exchange a pass through files or, if they cannot see them, their connections, with the same bits", {
  serial <- train_batch(mixed, grid32, 20, passes = 4, codes = start)
  exchanges <- function() list.files(tempdir(), "^kelvara-exchange-")
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  expect_identical(train_batch(mixed, grid32, 20, passes = 4, codes = start, cluster = cluster), serial)
  expect_length(exchanges(), 0L)
  parallel::clusterCall(cluster[1], arm_worker, lib, 2, quote(stop("no room")))
  expect_error(train_batch(mixed, grid32, 20, passes = 4, codes = start, cluster = cluster),
               "worker 1 failed while finding the winners of pass 2 of 4: no room")
  expect_length(exchanges(), 0L)
  # a worker on another machine does not see the caller's folder
  parallel::clusterCall(cluster[2], function(lib) {
    loadNamespace("kelvara", lib.loc = c(lib, .libPaths()))
    utils::assignInNamespace("sees_folder", function(folder, machine) FALSE, "kelvara")
  }, lib)
  expect_identical(train_batch(mixed, grid32, 20, passes = 4, codes = start, cluster = cluster), serial)
  expect_length(shares_left(cluster), 0L)
})

test_that("through the exchange, long arguments and answers go in files, short ones in the messages, with the same values", {
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  workers <- start_workers(cluster, 2L)
  load_workers(workers)
  open_exchange(workers)
  on.exit(close_exchange(workers), add = TRUE, after = FALSE)
  expect_false(is.null(workers$exchange))
  long <- replace(matrix(seq_len(4000) / 3, 40), c(7, 900), NA)
  # the node's own argument short or long, the answer short (a range) or long (the rows)
  cases <- list(list(name = "zero_missing", each = list(long, long[1:2, ]), want = list(zero_missing(long), zero_missing(long[1:2, ]))),
                list(name = "magnitude_range", each = list(long, -long), want = list(magnitude_range(long), magnitude_range(-long))))
  for (case in cases) {
    expect_identical(call_workers(workers, workers$nodes, "testing", case$name, each = case$each), case$want, info = case$name)
  }
  # the arguments common to all nodes long, and so written once
  expect_identical(call_workers(workers, workers$nodes, "testing", "zero_missing", long),
                   rep(list(zero_missing(long)), 2L))
  expect_length(list.files(workers$exchange), 0L)
  expect_error(call_workers(workers, workers$nodes, "testing", "magnitude_range", "rows"),
               "worker 1 failed while testing: non-numeric argument")
})

test_that("the first codes are rows drawn with R's RNG; given codes draw nothing", {
  set.seed(5)
  drawn <- train_batch(small$x, grid32, 20, passes = 3)
  set.seed(5)
  rows <- initial_rows(small$x, wcc_norms(small$x, 20), 6L, "data")
  expect_identical(drawn, train_batch(small$x, grid32, 20, passes = 3, codes = small$x[rows, ]))
  set.seed(5)
  expect_identical(train_batch(small$x, grid32, 20, passes = 3), drawn)
  seed <- .Random.seed
  train_batch(small$x, grid32, 20, passes = 3, codes = start)
  expect_identical(.Random.seed, seed)
})

test_that("a unit that no row reaches keeps its code; a row with no winner takes no part", {
  codes <- rbind(small$x[1, ], small$x[9, ], -small$x[17, ])   # no row resembles unit 3
  line <- map_grid(3, 1)
  map <- train_batch(small$x, line, 20, passes = 1, radius = 0.5, codes = codes)
  expect_identical(map$codes[3, ], codes[3, ])
  expect_identical(map$codes, reference_batch(small$x, line, lag_weights(20), codes, 1, 0.5))
  codes[3, ] <- small$x[17, ]
  flipped <- rbind(small$x, -small$x[2, ])                   # similarity <= 0 to every code
  with_flipped <- train_batch(flipped, line, 20, passes = 3, codes = codes)
  expect_identical(with_flipped$codes, train_batch(small$x, line, 20, passes = 3, codes = codes)$codes)
  expect_identical(unname(with_flipped$units[33]), NA_integer_)
})

test_that("the change trace is the rows' distance to their winning codes, as train_map's", {
  map <- train_batch(small$x, grid32, 20, passes = 2, codes = start / 1000)
  winners <- direct_assign(small$x, start / 1000, lag_weights(20))$unit
  squares <- sum((small$x - start[winners, ] / 1000)^2)
  expect_equal(map$changes[[1, "x"]], sqrt(squares / ncol(small$x)) / nrow(small$x), tolerance = 1e-12)
  expect_identical(dim(map$changes), c(2L, 1L))
})

test_that("progress shows a mark per pass in the online trainers' style, and nothing without it", {
  shown <- utils::capture.output(invisible(train_batch(small$x, grid32, 20, passes = 10, codes = start,
                                                       progress = TRUE)))
  expect_identical(shown, c("batch phase, 10 passes: 0%.20%.40%.60%.80%.", "batch phase: 100%, done"))
  expect_silent(train_batch(small$x, grid32, 20, passes = 4, codes = start))
})

test_that("a worker lost mid-run fails naming the cluster, and the caller's objects stay", {
  cluster <- parallel::makeCluster(2)
  on.exit(try(parallel::stopCluster(cluster), silent = TRUE))
  parallel::clusterCall(cluster[2], arm_worker, lib, 3, quote(tools::pskill(Sys.getpid(), tools::SIGKILL)))
  set.seed(3)
  seed <- .Random.seed
  x <- small$x
  expect_error(train_batch(x, grid32, 20, passes = 10, cluster = cluster),
               "'cluster' lost a worker, or was stopped \\(.*, while finding the winners of pass 3 of 10\\); .*cannot be used again: stop it with parallel::stopCluster\\(\\)")
  expect_identical(x, small$x)
  expect_identical(.Random.seed, seed)
})

test_that("an interrupt between passes stops the run and leaves the cluster usable and empty", {
  counter <- new.env()
  counter$calls <- 0
  tracer <- substitute({
    assign("calls", get("calls", counter) + 1, envir = counter)
    if (get("calls", counter) == 3) { tools::pskill(Sys.getpid(), tools::SIGINT); for (i in 1:1e5) NULL }
  }, list(counter = counter))
  suppressMessages(trace("batch_codes", tracer = tracer, where = asNamespace("kelvara"), print = FALSE))
  on.exit(suppressMessages(untrace("batch_codes", where = asNamespace("kelvara"))))
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  set.seed(3)
  seed <- .Random.seed
  for (nodes in list(NULL, cluster)) {
    counter$calls <- 0
    outcome <- tryCatch(train_batch(small$x, grid32, 20, passes = 10, cluster = nodes),
                        interrupt = function(i) "interrupted")
    expect_identical(outcome, "interrupted")
    expect_identical(counter$calls, 3)
    expect_identical(.Random.seed, seed)
  }
  expect_length(ls(kept_shares), 0L)
  expect_length(shares_left(cluster), 0L)
  expect_identical(parallel::clusterCall(cluster, function(a) a + 1, 1), list(2, 2))
})

test_that("an interrupt while the workers compute says that the cluster cannot be used", {
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  parallel::clusterCall(cluster[1], arm_worker, lib, 2,
                        bquote({ tools::pskill(.(Sys.getpid()), tools::SIGINT); Sys.sleep(1) }))
  expect_warning(outcome <- tryCatch(train_batch(small$x, grid32, 20, passes = 5, cluster = cluster),
                                     interrupt = function(i) "interrupted"),
                 "'cluster' was left with unread answers .*cannot be used any more")
  expect_identical(outcome, "interrupted")
})

test_that("bad batch arguments are refused, each naming the argument", {
  stopped <- parallel::makeCluster(1)
  parallel::stopCluster(stopped)
  cases <- list(
    list(quote(train_batch(as.data.frame(small$x), grid32, 20)), "'data' must be a numeric matrix with one pattern per row, not a data frame"),
    list(quote(train_batch(replace(small$x, c(5, 6), c(NA, Inf)), grid32, 20)), "'data' must hold finite values or NA only: row\\(s\\) 6 hold Inf"),
    list(quote(train_batch(rbind(small$x, 0), grid32, 20)), "'data' has row\\(s\\) 33 whose weighted norm is 0"),
    list(quote(train_batch(small$x[1:4, ], grid32, 20)), "'data' has 4 distinct rows, fewer than the 6 units of 'grid'"),
    list(quote(train_batch(small$x, list(), 20)), "'grid' must be a map grid made by map_grid\\(\\)"),
    list(quote(train_batch(small$x, grid32, 101)), "'window' is 101 lags wide, more than the pattern length 100"),
    list(quote(train_batch(small$x, grid32, 20, passes = 0)), "'passes' must be one whole number of at least 1"),
    list(quote(train_batch(small$x, grid32, 20, radius = -1)), "'radius' must be one finite number of at least 0"),
    list(quote(train_batch(small$x, grid32, 20, codes = start[1:5, ])), "'codes' must be a 6 x 100 matrix"),
    list(quote(train_batch(small$x, grid32, 20, codes = start * 0)), "'codes' has row\\(s\\) 1, 2, 3, 4, 5, ... \\(6 rows\\) whose weighted norm is 0"),
    list(quote(train_batch(small$x, grid32, 20, cluster = 2)), "'cluster' must be NULL or a cluster made by parallel::makeCluster\\(\\)"),
    list(quote(train_batch(small$x, grid32, 20, cluster = stopped)), "'cluster' lost a worker, or was stopped \\(.*, while loading kelvara on its workers\\)"),
    list(quote(train_batch(small$x, grid32, 20, chunk_rows = 0)), "'chunk_rows' must be one whole number of at least 1 \\(and at most"),
    list(quote(train_batch(small$x, grid32, 20, progress = NA)), "'progress' must be TRUE or FALSE")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the first codes' candidate rows are the rows duplicated() keeps", {
  set.seed(2)
  cases <- list(matrix(rnorm(2000), 100), matrix(sample(0:1, 400, TRUE), 40),
                cbind(matrix(1, 50, 20), sample(1:6, 50, TRUE)), matrix(0, 4, 3),
                matrix(c(0.1 + 0.2, 0.3, 0.3), 3, 12))      # equal as 15-digit text
  for (x in cases) {
    norms <- wcc_norms(x, 1)
    set.seed(5)
    kept <- which(!duplicated(x))
    set.seed(5)
    drawn <- kelvara:::initial_rows(x, norms, length(kept), "x")
    set.seed(5)
    expect_identical(drawn, kept[sample.int(length(kept), length(kept))])
  }
})

test_that("rows of extreme scale train as the rows brought into range", {
  # a power of two scales every sum and mean exactly: the codes scale, the rest stays
  set.seed(3)
  plain <- train_batch(small$x, grid32, 20, passes = 3, codes = start)
  for (scale in c(2^-600, 2^-530, 2^560)) {
    scaled <- train_batch(small$x * scale, grid32, 20, passes = 3, codes = start * scale)
    expect_identical(scaled$codes, plain$codes * scale, info = scale)
    expect_identical(scaled$units, plain$units, info = scale)
    expect_identical(scaled$similarity, plain$similarity, info = scale)
  }
  tiny <- train_batch(small$x * 1e-160, grid32, 20, passes = 3, codes = start * 1e-160)
  expect_identical(tiny$units, plain$units)
  expect_identical(tiny$units, map_patterns(tiny, small$x * 1e-160)$unit)
})

test_that("the change trace does not lose the distances of rows far from 0", {
  offset <- 1e6
  map <- train_batch(small$x + offset, grid32, 20, passes = 2, codes = start + offset)
  winners <- direct_assign(small$x + offset, start + offset, lag_weights(20))$unit
  squares <- sum(((small$x + offset) - (start[winners, ] + offset))^2)
  expect_equal(map$changes[[1, "x"]], sqrt(squares / ncol(small$x)) / nrow(small$x), tolerance = 1e-12)
})

test_that("rows of 1e200 and 1e-160 are summed exactly, and their trace stays in range", {
  # one pass at radius 0: every code the exact mean of the rows it wins, whose squares would
  # overflow (1e200) or vanish (1e-160) unless the trace scales them
  for (scale in c(1e200, 1e-160)) {
    x <- small$x * scale
    codes <- small$x[c(1, 9, 17, 25, 5, 13), ] * scale
    map <- train_batch(x, grid32, 20, passes = 1, radius = 0, codes = codes)
    winners <- apply(wcc(x, codes, window = 20), 1, which.max)
    for (u in unique(winners)) {
      expect_identical(map$codes[u, ], exact_column_sums(x[winners == u, , drop = FALSE]) / sum(winners == u),
                       info = sprintf("%g, unit %d", scale, u))
    }
    squares <- sum(((x - codes[winners, ]) / scale)^2)
    expect_equal(map$changes[[1, "x"]], sqrt(squares / ncol(x)) / nrow(x) * scale, tolerance = 1e-12,
                 info = scale)
  }
  # values near the largest double leave no room for the levels' sigmas
  expect_error(train_batch(small$x * 1e308, grid32, 20, codes = small$x[1:6, ]),
               "'data' holds magnitudes up to .*, too large to sum exactly")
})

test_that("the change trace leaves out the positions a row misses", {
  gaps <- small$x
  gaps[1, c(3, 40:44)] <- NA
  gaps[2, 90] <- NA
  codes <- small$x[c(1, 9, 17, 25, 5, 13), ] / 1000
  map <- train_batch(gaps, grid32, 20, passes = 2, codes = codes)
  winners <- apply(wcc(gaps, codes, window = 20), 1, which.max)
  squares <- sum((gaps - codes[winners, ])^2, na.rm = TRUE)
  expect_equal(map$changes[[1, "x"]], sqrt(squares / ncol(gaps)) / nrow(gaps), tolerance = 1e-12)
})

test_that("each pass keeps the rows' mean WCC similarity to their winning codes, summed exactly", {
  # 80 rows whose similarities add up to other bits in row order, and in reverse, than exactly
  many <- example_patterns(per_group = 20, seed = 1)$x
  first <- many[c(1, 17, 33, 49, 65, 80), ]
  best <- direct_assign(many, first, lag_weights(20))$similarity
  expect_false(identical(Reduce(`+`, best), exact_sum(best)))
  expect_false(identical(Reduce(`+`, rev(best)), exact_sum(best)))
  for (rows in list(NULL, 7L)) {
    traced <- train_batch(many, grid32, 20, passes = 2, codes = first, chunk_rows = rows)
    expect_identical(traced$pass_similarity[1], exact_sum(best) / nrow(many), info = format(rows))
    expect_length(traced$pass_similarity, 2L)
  }
  map <- train_batch(mixed, grid32, 20, passes = 2, codes = start)
  # a supervised map's trace is the X similarity to the fused winners: with xweight 1, the X winners
  ycodes <- outer(as.integer(small$group)[c(1, 9, 17, 25, 5, 13)], 1:4, "==") * 1
  fused <- train_batch(mixed, grid32, 20, passes = 2, codes = start, y = small$group, ycodes = ycodes,
                       xweight = 1)
  expect_identical(fused$pass_similarity[1], map$pass_similarity[1])
})

test_that("rows beyond max_missing are left out of every pass, named in a message, and win no unit", {
  gaps <- small$x
  gaps[c(3, 20), 1:40] <- NA     # 40 % of 100 positions
  gaps[7, 61:90] <- NA           # 30 %, the limit itself: taken
  codes <- small$x[c(1, 9, 17, 25, 5, 13), ]
  kept <- train_batch(gaps[-c(3, 20), ], grid32, 20, passes = 3, codes = codes)
  shards <- list(function() gaps[1:16, ], function() gaps[17:32, ])
  for (data in list(gaps, shards)) {
    expect_message(map <- train_batch(data, grid32, 20, passes = 3, codes = codes),
                   "'data' row\\(s\\) 3, 20 miss more than 30 % of their positions \\(max_missing = 0.3\\): left out of the training \\(unit NA\\)")
    for (field in c("codes", "changes", "pass_similarity")) expect_identical(map[[field]], kept[[field]], info = field)
    expect_identical(unname(map$units[c(3, 20)]), c(NA_integer_, NA_integer_))
    expect_identical(unname(map$units[-c(3, 20)]), unname(kept$units))
  }
  every <- train_batch(gaps, grid32, 20, passes = 3, codes = codes, max_missing = 1)
  expect_false(anyNA(every$units))
  expect_false(identical(every$codes, kept$codes))
  half <- small$x
  half[, 1:50] <- NA
  expect_error(suppressMessages(train_batch(half, grid32, 20, codes = codes)),
               "'data' has no row that misses at most 30 % of its positions \\(max_missing = 0.3\\): nothing to train on")
  expect_error(train_batch(gaps, grid32, 20, codes = codes, max_missing = 2), "max_missing")
  # rows left out are never first codes, even when the rows within the limit are too few
  edges <- small$x
  edges[, 1:10] <- NA
  edges[1:27, 11:50] <- NA
  expect_error(suppressMessages(train_batch(edges, grid32, 20)),
               "'data' has 5 distinct rows, fewer than the 6 units of 'grid'")
})

test_that("with too few complete rows the first codes come from rows with gaps, filled along the pattern", {
  fills <- list(
    list(c(NA, NA, 2, 3, NA, 5, NA), c(2, 2, 2, 3, 4, 5, 5)),     # edges held, a gap bridged
    list(c(1, NA, NA, NA, 3), c(1, 1.5, 2, 2.5, 3)),
    list(c(NA, 7, NA), c(7, 7, 7)),                                # one value
    list(c(1, -2, 4), c(1, -2, 4)))                                # complete: as it is
  for (case in fills) {
    expect_identical(kelvara:::fill_gaps_along(matrix(case[[1]], 1)), matrix(case[[2]], 1),
                     info = deparse(case[[1]]))
  }
  edges <- small$x
  edges[, 1:4] <- NA                         # every row misses its first positions
  edges[1:16, 97:100] <- NA                  # half of them their last ones too
  edges[20, 40:45] <- NA
  set.seed(5)
  map <- train_batch(edges, grid32, 20, passes = 2)
  set.seed(5)
  first <- sample.int(nrow(edges), nrow(grid32$coords))
  expect_identical(map, train_batch(edges, grid32, 20, passes = 2,
                                    codes = kelvara:::fill_gaps_along(edges[first, ])))
  expect_false(anyNA(map$codes))
  # from the workers' rows, the same rows and fills
  shards <- lapply(list(1:10, 11:32), function(k) local({ rows <- edges[k, ]; function() rows }))
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  set.seed(5)
  expect_identical(train_batch(shards, grid32, 20, passes = 2, cluster = cluster), map)
  # with enough complete rows, only they are drawn, as before
  some <- edges
  some[c(1, 9, 17, 25, 5, 13, 30), ] <- small$x[c(1, 9, 17, 25, 5, 13, 30), ]
  set.seed(5)
  drawn <- train_batch(some, grid32, 20, passes = 1)
  set.seed(5)
  whole <- c(1, 5, 9, 13, 17, 25, 30)[sample.int(7, 6)]
  expect_identical(drawn, train_batch(some, grid32, 20, passes = 1, codes = small$x[whole, ]))
})
