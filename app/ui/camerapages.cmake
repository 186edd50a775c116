# Exposure, white-balance, flip, black-balance and extended pages, camera setting dialog.
