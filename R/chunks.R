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

# Rows per mapping (or assignment) chunk against ncodes codes.
mapping_chunk_rows <- function(npoints, ncodes, width) {
  rows_per_chunk(npoints, ncodes * pair_work(npoints, width))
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
