# Spectra-like fixtures for the plot tests and benchmarks/plot_gallery.R: smooth NIR-like spectra
# with wavelength column names, and MALDI-like spectra of few rows with long sample names.

# NIR-like spectra: 'n' rows over wavelengths 1100 to 2500 nm in steps of 'step', broad
# overlapping bands whose heights vary with three hidden kinds, over a sloping baseline.
nir_like <- function(n = 60, step = 4, seed = 1) {
  set.seed(seed)
  wavelengths <- seq(1100, 2500, by = step)
  kind <- factor(rep_len(c("low", "mid", "high"), n), levels = c("low", "mid", "high"))
  bands <- list(c(1200, 40), c(1450, 60), c(1730, 35), c(1940, 70), c(2310, 45))
  level <- c(low = 0.8, mid = 1, high = 1.2)[as.integer(kind)]
  x <- t(vapply(seq_len(n), function(i) {
    heights <- stats::runif(length(bands), 0.7, 1.3) * c(1, level[i], 1, level[i]^2, 1)
    bands_sum <- Reduce(`+`, Map(function(b, h) h * exp(-0.5 * ((wavelengths - b[1]) / b[2])^2), bands, heights))
    0.2 + stats::runif(1, 0, 0.1) + (wavelengths - 1100) * stats::runif(1, 0, 1e-4) + bands_sum
  }, numeric(length(wavelengths))))
  colnames(x) <- wavelengths
  rownames(x) <- sprintf("sample%02d", seq_len(n))
  list(x = x, kind = kind, octane = 85 + 5 * (level - 1) * 5 + stats::rnorm(n, 0, 0.5))
}

# MALDI-like spectra: 16 rows of 300 m/z channels from 2000 to 20000, sharp peaks of four
# species, long sample names, and the first channels missing in every other row.
maldi_like <- function(seed = 2) {
  set.seed(seed)
  mz <- seq(2000, 20000, length.out = 300)
  species <- c("Staphylococcus aureus", "Escherichia coli", "Klebsiella pneumoniae", "Pseudomonas aeruginosa")
  peaks <- lapply(seq_along(species), function(s) sort(sample(10:290, 12)))
  group <- factor(rep(species, each = 4), levels = species)
  x <- t(vapply(seq_len(16), function(i) {
    at <- peaks[[as.integer(group[i])]] + sample(-2:2, 12, replace = TRUE)
    profile <- numeric(300)
    profile[at] <- stats::runif(12, 0.3, 1)
    stats::filter(profile, c(0.25, 0.5, 1, 0.5, 0.25), circular = TRUE) + abs(stats::rnorm(300, 0, 0.01))
  }, numeric(300)))
  colnames(x) <- round(mz)
  rownames(x) <- sprintf("%s strain %s replicate %d", group, rep(c("ATCC 25922", "DSM 1104"), 8),
                         rep(1:4, 4))
  x[seq(2, 16, by = 2), 1:15] <- NA
  list(x = x, group = group)
}
