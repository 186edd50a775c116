# Stage and objective-turret plug-in hosts, stage panels, timed and Z-stack dialogs.
