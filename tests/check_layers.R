# The R files' layers, held: DESCRIPTION's Collate field is the order, and a file may use only
# what the files before it define. Reads every file in R/, maps each name a function body uses
# (calls, functions handed on as values, and strings that name a function of the package, as
# the workers' calls by name take them) to the file that defines it, and fails on a file that
# Collate does not list, on a name defined in two files, on a name that is defined nowhere, on
# any use of a file later in Collate (an upward call) and on any cycle between files; README's
# layout table must list the files in the same order. Then codetools' usage check runs over the
# package's functions, loaded in Collate's order. Rscript check_layers.R <source folder>
# With --probe, the check shows that it can fail: a function that calls the last file's first
# function is added to the first file, and the run passes only if that upward call is reported.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) %in% 1:2, length(args) == 1L || args[[2L]] == "--probe")
top <- normalizePath(args[[1L]], mustWork = TRUE)
probe <- length(args) == 2L
faults <- character(0)
fault <- function(...) faults <<- c(faults, sprintf(...))

# --- the order, and the files

collate <- read.dcf(file.path(top, "DESCRIPTION"), fields = "Collate")[1L, 1L]
if (is.na(collate)) stop("DESCRIPTION has no Collate field")
collate <- scan(text = collate, what = "", quiet = TRUE)
present <- list.files(file.path(top, "R"), pattern = "\\.[RrSsq]$")
for (f in setdiff(present, collate)) fault("R/%s is not listed in DESCRIPTION's Collate field", f)
for (f in setdiff(collate, present)) fault("Collate lists %s, which is not in R/", f)
for (f in unique(collate[duplicated(collate)])) fault("Collate lists %s twice", f)
files <- unique(collate[collate %in% present])

readme <- readLines(file.path(top, "README.md"))
table_rows <- grep("^\\| `R/[^`]+\\.R`", readme, value = TRUE)
listed <- sub("^R/", "", unlist(regmatches(table_rows, gregexpr("R/[A-Za-z0-9_.]+\\.R", table_rows))))
if (!identical(listed, collate)) {
  fault("README's layout table lists the R files as %s; Collate has %s",
        paste(listed, collapse = " "), paste(collate, collapse = " "))
}

# --- what each function uses

is_empty <- function(e) identical(e, quote(expr = ))
head_name <- function(e) if (is.symbol(e[[1L]])) as.character(e[[1L]]) else ""

# The names a body assigns to, which are its own (locals), not looking into the functions it
# defines: the target of <- and =, and the variable of a for loop.
assigned_names <- function(e) {
  if (!is.call(e) || head_name(e) == "function") return(character(0))
  found <- character(0)
  if (head_name(e) %in% c("<-", "=") && length(e) == 3L) {
    target <- e[[2L]]
    while (is.call(target)) target <- target[[2L]]   # names(x)[i] <- v assigns to x
    if (is.symbol(target) || is.character(target)) found <- as.character(target)
  }
  if (head_name(e) == "for") found <- as.character(e[[2L]])
  parts <- as.list(e)[-1L]
  c(found, unlist(lapply(seq_along(parts), function(i) {
    if (is_empty(parts[[i]])) character(0) else assigned_names(parts[[i]])
  })))
}

# The names that expression e uses and does not hold itself (locals), and the strings it holds:
# list(names, strings, qualified), the last as "pkg::name".
uses <- function(e, locals = character(0)) {
  found <- list(names = character(0), strings = character(0), qualified = character(0))
  add <- function(more) for (k in names(found)) found[[k]] <<- c(found[[k]], more[[k]])
  walk <- function(e, locals) {
    if (is_empty(e)) return()
    if (is.symbol(e)) {
      name <- as.character(e)
      if (!name %in% locals) found$names <<- c(found$names, name)
      return()
    }
    if (is.character(e)) {
      found$strings <<- c(found$strings, e)
      return()
    }
    if (!is.call(e)) return()
    head <- head_name(e)
    parts <- as.list(e)
    if (head == "function") {
      inner <- c(locals, names(e[[2L]]), assigned_names(e[[3L]]))
      defaults <- as.list(e[[2L]])
      for (i in seq_along(defaults)) if (!is_empty(defaults[[i]])) walk(defaults[[i]], inner)
      walk(e[[3L]], inner)
      return()
    }
    if (head %in% c("quote", "~")) return()
    if (head %in% c("::", ":::")) {
      found$qualified <<- c(found$qualified, paste0(as.character(e[[2L]]), "::", as.character(e[[3L]])))
      return()
    }
    if (head %in% c("$", "@")) return(walk(e[[2L]], locals))
    if (head %in% c("<-", "=", "<<-")) {
      # f(x, i) <- v calls `f<-`, and assigns to x
      target <- e[[2L]]
      while (is.call(target)) {
        if (is.symbol(target[[1L]])) found$names <<- c(found$names, paste0(as.character(target[[1L]]), "<-"))
        rest <- as.list(target)[-(1:2)]
        if (!head_name(target) %in% c("$", "@")) for (i in seq_along(rest)) walk(rest[[i]], locals)
        target <- target[[2L]]
      }
      return(walk(e[[3L]], locals))
    }
    for (i in seq_along(parts)) walk(parts[[i]], locals)
  }
  walk(e, locals)
  found
}

# Every definition: one per assignment at the top of a file, with what its value uses; other
# top-level code counts as the file's own use.
definitions <- list()
parsed <- lapply(files, function(f) as.list(parse(file.path(top, "R", f), keep.source = FALSE)))
if (probe) {
  last <- Filter(function(e) is.call(e) && head_name(e) == "<-" && is.call(e[[3L]]) &&
                   head_name(e[[3L]]) == "function", parsed[[length(files)]])[[1L]]
  called <- as.character(last[[2L]])
  parsed[[1L]] <- c(parsed[[1L]], parse(text = sprintf("layering_probe <- function() %s()", called))[[1L]])
  expected <- sprintf("upward call: layering_probe (%s) uses %s, defined later in Collate (%s)",
                      files[1L], called, files[length(files)])
}
for (i in seq_along(files)) {
  f <- files[i]
  for (e in parsed[[i]]) {
    named <- is.call(e) && head_name(e) %in% c("<-", "=") && is.symbol(e[[2L]])
    name <- if (named) as.character(e[[2L]]) else sprintf("(top-level code of %s)", f)
    value <- if (named) e[[3L]] else e
    definitions[[length(definitions) + 1L]] <- c(list(name = name, file = f,
                                                      is_function = is.call(value) && head_name(value) == "function"),
                                                 uses(value))
  }
}
names_defined <- vapply(definitions, `[[`, "", "name")
files_defined <- vapply(definitions, `[[`, "", "file")
functions <- names_defined[vapply(definitions, `[[`, NA, "is_function")]
for (name in unique(names_defined[duplicated(names_defined)])) {
  fault("%s is defined more than once: %s", name,
        paste(unique(files_defined[names_defined == name]), collapse = ", "))
}
home <- stats::setNames(files_defined, names_defined)

# Names the package uses from elsewhere: base R, and what NAMESPACE imports by name.
imports_lines <- grep("^importFrom\\(", readLines(file.path(top, "NAMESPACE")), value = TRUE)
imported <- do.call(rbind, lapply(imports_lines, function(line) {
  fields <- trimws(strsplit(gsub("^importFrom\\(|\\)$", "", line), ",")[[1L]])
  data.frame(package = fields[1L], name = fields[-1L], stringsAsFactors = FALSE)
}))
known_outside <- function(name) exists(name, envir = baseenv(), inherits = FALSE) || name %in% imported$name
qualified_exists <- function(q) {
  parts <- strsplit(q, "::", fixed = TRUE)[[1L]]
  requireNamespace(parts[1L], quietly = TRUE) &&
    (exists(parts[2L], envir = asNamespace(parts[1L]), inherits = FALSE) ||
     parts[2L] %in% getNamespaceExports(parts[1L]))
}

# --- the graph between files

position <- stats::setNames(seq_along(files), files)
edges <- NULL
for (d in definitions) {
  names <- unique(d$names)
  for (name in setdiff(names[!names %in% names_defined], character(0))) {
    if (!known_outside(name)) fault("%s (%s) uses %s, which is defined nowhere", d$name, d$file, name)
  }
  for (q in unique(d$qualified)) {
    if (!qualified_exists(q)) fault("%s (%s) uses %s, which does not exist", d$name, d$file, q)
  }
  used <- unique(c(names[names %in% names_defined], intersect(d$strings, functions)))
  used <- used[home[used] != d$file]
  if (length(used)) edges <- rbind(edges, data.frame(name = d$name, from = d$file, uses = used,
                                                    to = unname(home[used]), stringsAsFactors = FALSE))
}
upward <- edges[position[edges$to] > position[edges$from], , drop = FALSE]
for (r in seq_len(nrow(upward))) {
  fault("upward call: %s (%s) uses %s, defined later in Collate (%s)", upward$name[r], upward$from[r],
        upward$uses[r], upward$to[r])
}

# Cycles: files that reach each other through the uses between files.
reach <- matrix(FALSE, length(files), length(files), dimnames = list(files, files))
reach[cbind(edges$from, edges$to)] <- TRUE
for (k in files) reach <- reach | outer(reach[, k], reach[k, ], `&`)
cyclic <- files[diag(reach)]
while (length(cyclic)) {
  members <- cyclic[reach[cyclic[1L], cyclic] & reach[cyclic, cyclic[1L]]]
  fault("cycle between files: %s", paste(members, collapse = ", "))
  cyclic <- setdiff(cyclic, members)
}

# --- codetools' usage check, over the functions loaded in Collate's order beside what the
# package imports, as a package's namespace holds them

if (!requireNamespace("codetools", quietly = TRUE)) {
  fault("codetools is not installed (scripts/setup.sh installs it): its usage check cannot run")
} else {
  imports <- new.env(parent = .BaseNamespaceEnv)
  for (r in seq_len(nrow(imported))) {
    assign(imported$name[r], getExportedValue(imported$package[r], imported$name[r]), envir = imports)
  }
  package <- new.env(parent = imports)
  for (f in files) sys.source(file.path(top, "R", f), envir = package, keep.source = FALSE)
  codetools::checkUsageEnv(package, report = function(line) fault("codetools: %s", sub("\n$", "", line)))
}

if (probe) {
  caught <- expected %in% faults
  cat(sprintf("layers, probe: %s %s\n", expected, if (caught) "was reported" else "was NOT reported"))
  quit(status = if (caught) 0 else 1)
}
if (length(faults)) {
  writeLines(paste("layers:", faults))
  quit(status = 1)
}
cat(sprintf("layers: %d files in Collate's order, %d uses between files, none upward, no cycle; %s\n",
            length(files), nrow(edges), "codetools' usage check clean"))
