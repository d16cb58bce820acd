// placeholder: replaced by the folder's first real source
