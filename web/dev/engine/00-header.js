// The cat's drawing engine. Publishes one global, window.Wexmoor.
