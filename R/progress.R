# Progress on the console, one style for every trainer. Each phase has its own line: its name,
# its place among the phases and its passes, then the marks "0%", dots, "20%" ... "80%" and dots,
# then a line that closes it at 100 %. The online trainers' marks are the library's own, printed
# while it runs; it ends them before 100 % with a newline of its own, so the closing line is
# printed here once the phase has returned. train_batch prints the same marks, pass by pass.

phase_name <- function(setting, k, nphases) {
  sprintf("%s phase%s", setting$phase, if (nphases > 1L) sprintf(" %d of %d", k, nphases) else "")
}

open_phase <- function(setting, k, nphases) {
  cat(sprintf("%s, %s: ", phase_name(setting, k, nphases), count_text(setting$passes, "pass", "passes")))
  utils::flush.console()
}

close_phase <- function(setting, k, nphases) {
  cat(sprintf("%s: 100%%, done\n", phase_name(setting, k, nphases)))
  utils::flush.console()
}

# The mark as pass 'pass' of 'passes' starts, in the library's style: the percentage where a
# fifth of the passes begins, else a dot; the last pass's mark ends the line.
pass_mark <- function(pass, passes) {
  fifth <- function(i) floor(5 * (i - 1) / passes)
  starts_fifth <- pass == 1L || fifth(pass) > fifth(pass - 1L)
  mark <- if (starts_fifth) sprintf("%d%%", 20L * as.integer(fifth(pass))) else "."
  cat(mark, if (pass == passes) "\n", sep = "")
  utils::flush.console()
}
