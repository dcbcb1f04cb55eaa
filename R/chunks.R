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

# Rows per chunk within the memory budget, and below the .C limit.
budget_rows <- function(npoints) {
  rows <- floor(chunk_memory() / (4 * 8 * as.double(npoints)))
  as.integer(max(1, min(rows, default_chunk_rows(npoints))))
}

# Rows per mapping chunk: within the memory budget, and few enough that one .C call makes about
# 2^28 multiply-adds (a fraction of a second), so an interrupt between chunks is seen soon.
mapping_chunk_rows <- function(npoints, ncodes, width) {
  work <- as.double(ncodes) * npoints * (2 * width - 1)
  as.integer(max(1, min(budget_rows(npoints), floor(2^28 / work))))
}

# Rows of x per wccassign call: 256 kilobytes of them. Each call pays a fixed cost and then, per
# row, the copies .C makes in and out; measured (benchmarks/wcc.R), 256 KB beat 128 KB by 10-20 %,
# while 512 KB and more, whose copies no longer stay in cache, lost again at widths 1 and 5.
sum_chunk_rows <- function(npoints) max(1L, min(default_chunk_rows(npoints), as.integer(32768 %/% npoints)))

# About a quarter of a million values (2 MB) per chunk: small enough that one chunk per worker
# beside the data costs little, large enough that a chunk's call and message cost nothing.
default_batch_chunk_rows <- function(npoints) {
  min(default_chunk_rows(npoints), max(1L, as.integer(floor(2^18 / npoints))))
}

# Columns of the unit-distance matrix are made and checked this many at a time, so that the
# work matrices stay near 8 MB whatever the grid's size.
distance_block <- function(nunits) max(1L, as.integer(2^20 %/% nunits))

# Every task leaves copies of its data behind (cut, transposed, the copy .C makes), and R
# collects them only when its heap has grown by a share of all it holds: a fraction of the
# caller's data, however small the tasks. Collecting the young objects (well under a
# millisecond) whenever the tasks since the last collection held a chunk budget's worth keeps
# that garbage bounded. Called after each task is dropped, so no task's copies are kept alive.
garbage_collector <- function() {
  bytes <- 0
  function(task_bytes) {
    bytes <<- bytes + 4 * as.double(task_bytes)
    if (bytes > chunk_memory()) {
      gc(verbose = FALSE, full = FALSE)
      bytes <<- 0
    }
    invisible(NULL)
  }
}

# The copy of a large data set that a .C call made, and the checks' work, are garbage once done;
# collected before the next .C call copies the data again, so that a training holds the data,
# its transposed rows and one copy of them at most.
release_copies <- function(values) {
  if (length(values) > 2^23) invisible(gc(verbose = FALSE))
}
