# Histogram and levels, tone curve and colour adjustment panels.
