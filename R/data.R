# Example data: groups of patterns whose peaks shift by a few positions within each group.

# Group g has peaks at fixed positions (its "profile"); every pattern of the group moves all
# of them by the same random shift of up to 'shift' positions and adds a little noise. Under a
# window of a few positions the patterns of a group stay similar; position by position they are not.
shifted_peaks <- function(ngroups = 4, per_group = 50, npoints = 120, shift = 4,
                          peaks_per_group = 3, noise = 0.02) {
  ngroups <- check_count(ngroups, "ngroups")
  per_group <- check_count(per_group, "per_group")
  npoints <- check_count(npoints, "npoints", lower = 10)
  shift <- check_count(shift, "shift", lower = 0, upper = floor(npoints / 10))
  peaks_per_group <- check_count(peaks_per_group, "peaks_per_group")
  noise <- check_number(noise, "noise", 0, Inf)
  margin <- shift + 3
  positions <- seq_len(npoints)
  patterns <- matrix(0, ngroups * per_group, npoints)
  for (g in seq_len(ngroups)) {
    centres <- sort(stats::runif(peaks_per_group, margin, npoints - margin))
    heights <- stats::runif(peaks_per_group, 0.5, 1)
    for (i in seq_len(per_group)) {
      moved <- centres + sample(-shift:shift, 1L)
      row <- (g - 1L) * per_group + i
      for (p in seq_len(peaks_per_group)) {
        patterns[row, ] <- patterns[row, ] + heights[p] * exp(-0.5 * ((positions - moved[p]) / 1.2)^2)
      }
      patterns[row, ] <- patterns[row, ] + noise * stats::runif(npoints)
    }
  }
  list(patterns = patterns,
       group = factor(rep(sprintf("group %d", seq_len(ngroups)), each = per_group)))
}
