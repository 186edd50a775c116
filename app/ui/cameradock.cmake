# The camera control dock, its pages and the camera parameter files.
