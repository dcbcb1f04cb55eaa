# Long work in pieces: the .C length limit, the memory budget, rows per chunk, garbage collection.

# .C takes vectors of at most this many elements, and every count the library reads is an int.
max_c_length <- .Machine$integer.max

# .C takes vectors of fewer than 2^31 elements, so long matrices go to the library in chunks of
# rows: the row numbers of each chunk, in order.
default_chunk_rows <- function(npoints) max(1L, as.integer(floor(max_c_length / npoints)))

row_chunks <- function(n, chunk_rows) {
  lapply(seq.int(1, n, by = chunk_rows), function(first) first:min(n, first + chunk_rows - 1))
}

# The memory that one chunk of rows may take, in bytes, counting its four copies (the rows cut
# from the data, their transpose, the copy .C makes, and the garbage of the chunk before):
# options(kelvara.chunk_memory = bytes), 64 MB by default.
default_chunk_memory <- 2^26

chunk_memory <- function() {
  bytes <- getOption("kelvara.chunk_memory", default_chunk_memory)
  if (!is.numeric(bytes) || length(bytes) != 1L || !is.finite(bytes) || bytes < 2^20) {
    argument_error("options(kelvara.chunk_memory)", "must be one number of bytes, at least 1048576 (1 MB)")
  }
  bytes
}

# Long work goes in pieces of about this many multiply-adds, a fraction of a second, so that R sees
# the user's interrupt between them (the library's trainers look at it as often). The similarity
# of one pair of patterns counts npoints (2 width - 1) multiply-adds: each lag but 0 has two
# lagged sums.
chunk_work <- 2^27

pair_work <- function(npoints, width) as.double(npoints) * (2 * width - 1)

# The one rule for rows per chunk: no more rows than one .C vector holds (values_per_row each),
# than fit the budget (bytes_per_row each: by default four copies of the values, as above; the
# budget is the chunk memory unless the caller keeps chunks small for a cache or a message), and
# than make about chunk_work multiply-adds (work_per_row each); at least one row.
rows_per_chunk <- function(values_per_row, work_per_row = 0, bytes_per_row = 32 * as.double(values_per_row),
                           budget = chunk_memory()) {
  rows <- min(default_chunk_rows(values_per_row), floor(budget / bytes_per_row),
              if (work_per_row > 0) floor(chunk_work / work_per_row) else Inf)
  as.integer(max(1, rows))
}

# Where the library's assignment takes its filtered search (src/similarity/filter.h): a window
# wider than 1, patterns of at most filter_points values and at least filter_least_codes codes.
filter_points <- 8192
filter_least_codes <- 8

# Exact similarities that a filtered search pays per row: W x of the row (about one similarity's
# work) and its finalists, one to three on mapped data. Rows whose codes lie close together pay
# more, and a row with more finalists than the filter keeps goes without it; the estimate only
# sizes the calls, so being off by a few rows per call changes no result.
filtered_exact_sums <- 4

# The multiply-adds that the assignment of one row against ncodes codes makes: with the filter,
# one fast dot product (npoints multiply-adds) per code and a few exact similarities; without
# it, one exact similarity per code (at width 1 that is npoints multiply-adds too).
search_work <- function(npoints, ncodes, width) {
  filtered <- width > 1 && npoints <= filter_points && ncodes >= filter_least_codes
  if (!filtered) return(ncodes * pair_work(npoints, width))
  as.double(ncodes) * npoints + filtered_exact_sums * pair_work(npoints, width)
}

# Every .C call of an assignment copies all the codes, so a call takes at least
# codes_per_call_share times as many rows as there are codes (the codes then cost at most a
# quarter of what the rows' own copies cost), as long as the call stays within the memory budget,
# the .C limit and most_call_work multiply-adds (16 x chunk_work: a fraction of a second still).
codes_per_call_share <- 4
most_call_work <- 16 * chunk_work

# The one rule for rows per mapping (or assignment) call against ncodes codes: map_patterns,
# predict, the trainers' final assignment and the batch trainer's winner searches all size their
# calls with it. About chunk_work of the filtered search's work per call, but no fewer rows than
# amortise the copy of the codes.
mapping_chunk_rows <- function(npoints, ncodes, width) {
  work <- search_work(npoints, ncodes, width)
  by_work <- rows_per_chunk(npoints, work)
  by_codes <- min(codes_per_call_share * as.double(ncodes), floor(most_call_work / work))
  max(by_work, min(rows_per_chunk(npoints), as.integer(max(1, by_codes))))
}

# Rows of x per wccassign call in wcc(): 256 kilobytes of them. Each call pays a fixed cost and
# then, per row, the copies .C makes in and out; measured (benchmarks/wcc.R), 256 KB beat 128 KB
# by 10-20 %, while 512 KB and more, whose copies no longer stay in cache, lost again at widths 1
# and 5.
sum_chunk_rows <- function(npoints, width) {
  rows_per_chunk(npoints, pair_work(npoints, width), bytes_per_row = 8 * as.double(npoints), budget = 2^18)
}

# Batch training sends and keeps its rows in chunks of at most 2 MB: small enough that one chunk
# per worker beside the data costs little, large enough that a chunk's call and message cost
# nothing. (Their winner searches go in pieces of the mapping rule.)
default_batch_chunk_rows <- function(npoints) {
  rows_per_chunk(npoints, bytes_per_row = 8 * as.double(npoints), budget = 2^21)
}

# Columns of the unit-distance matrix made or checked at a time: eight work matrices of them
# within the budget (8 MB each by default), whatever the grid's size.
distance_block <- function(nunits) rows_per_chunk(nunits, bytes_per_row = 64 * as.double(nunits))

# The one rule for garbage. Chunks and .C calls leave copies behind (rows cut, transposed, the
# copy .C makes of its arguments), and R collects them only when its heap has grown by a share of
# all it holds: a fraction of the caller's data, however small the pieces. So whoever makes such
# copies counts their bytes to a collector, one count per piece of work, once its copies are
# dropped. The young objects are collected (well under a millisecond) whenever the copies
# counted since the last collection reach the chunk budget. A piece whose copies pass twice the
# budget is no chunk but a whole data set (a trainer's phase): making copies that large sets off
# collections, which move the copies made before into older generations, so they take a full
# collection.
# A caller that must stay near the size of what it keeps (the batch trainer's, beside arrays of
# the size of the codes) passes a smaller budget.
garbage_collector <- function(budget = chunk_memory()) {
  bytes <- 0
  function(copies_bytes) {
    bytes <<- bytes + as.double(copies_bytes)
    if (copies_bytes > 2 * budget) {
      gc(verbose = FALSE)
      bytes <<- 0
    } else if (bytes >= budget) {
      gc(verbose = FALSE, full = FALSE)
      bytes <<- 0
    }
    invisible(NULL)
  }
}
