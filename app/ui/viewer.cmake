# The viewer: display pipeline, colour tables, scene and picture viewer tab.
