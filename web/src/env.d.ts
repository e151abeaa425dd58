declare const __VONTRE_PRODUCT_URL__: string;
