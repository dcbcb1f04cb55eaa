# The words of errors: argument_error, lists of rows and names, counts in words, refused arguments.

argument_error <- function(name, expected, ...) {
  stop(sprintf("'%s' %s", name, sprintf(expected, ...)), call. = FALSE)
}

# A few row numbers for a message: "3, 8, 11" or "3, 8, 11, ... (27 rows)".
row_list <- function(rows) {
  shown <- paste(utils::head(rows, 5L), collapse = ", ")
  if (length(rows) > 5L) shown <- sprintf("%s, ... (%d rows)", shown, length(rows))
  shown
}

# 'a', 'b' and 'c', as a message names arguments.
quoted_names <- function(names, last = "and") {
  and_list(sprintf("'%s'", names), last)
}

and_list <- function(items, last = "and") {
  if (length(items) < 2L) return(items)
  paste(paste(items[-length(items)], collapse = ", "), last, items[length(items)])
}

count_text <- function(n, one, many = paste0(one, "s")) sprintf("%d %s", n, if (n == 1L) one else many)

# Arguments in a method's ... that it does not read: an error naming them, never silence.
refuse_dots <- function(dots, method) {
  if (!length(dots)) return(invisible())
  given <- names(dots)
  if (is.null(given)) given <- character(length(dots))
  unnamed <- sum(given == "")
  shown <- c(sprintf("'%s'", given[given != ""]),
             if (unnamed) sprintf("%d unnamed argument%s", unnamed, if (unnamed > 1L) "s" else ""))
  stop(sprintf("%s %s not used by %s", and_list(shown), if (length(dots) > 1L) "are" else "is", method),
       call. = FALSE)
}
