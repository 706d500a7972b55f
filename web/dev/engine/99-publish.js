window.Wexmoor = Object.freeze({ mount, PRESETS, analyzePhoto, releaseTransientCaches });
