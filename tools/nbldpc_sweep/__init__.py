"""Sweeps, summaries, plots, threshold search and capacity limits for nbldpc."""
